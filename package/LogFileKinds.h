#pragma once

#include "EntryFilters.h"

#include <QString>
#include <QVector>

#include <functional>

class QFile;
class ZipArchive;
struct FileProblem;

// What the package makes of a file that holds no plain text, told from its content, not its name:
//   gzip    with --obfuscate, or where its text holds a secret value of the configuration files:
//           its inflated, cleaned text, named without ".gz"; else the file byte for byte;
//   ZIP     the same choice, made for the file as a whole: each member under "<zip name>\<member>"
//           (a gzip member inflated too), or the file byte for byte;
//   binary  byte for byte, unless the package is obfuscated or the data holds a secret value:
//           then left out, with a problem saying why.
// Bytes of compressed or binary data are never changed in place. Compressed data that inflates
// past kMaxInflated, or past kMaxRatio times its compressed size once beyond kRatioFloor, is
// left out whole where it would have to be inflated: a decompression bomb would fill the disk.
namespace LogFileKinds
{
constexpr qint64 kMaxInflated = qint64(1) << 30;
constexpr qint64 kRatioFloor = qint64(64) << 20;
constexpr qint64 kMaxRatio = 200;

// Whether an entry name is already given to another file.
using NameTaken = std::function<bool(const QString &p_EntryName)>;

// Adds the whole of p_File (open, at its start; p_Content told from its head, not text) as
// p_EntryName or what it holds; false when a part of it was left out or could not be read, each
// such part in p_Problems.
bool addWhole(ZipArchive &p_Archive, QFile &p_File, const EntryContent &p_Content, const QString &p_FilePath,
              const QString &p_EntryName, quint32 p_DosDate, const NameTaken &p_NameTaken,
              QVector<FileProblem> *p_Problems);
} // namespace LogFileKinds
