#pragma once

#include <QString>
#include <QVector>

class Platform;
class ZipArchive;
struct ChosenLog;
struct FileProblem;

// What an obfuscated package makes of a file of a log folder, told from its content, not its name:
//   text (8-bit or UTF-16 in either byte order)  one entry, obfuscated as it streams in;
//   gzip                                          its inflated text, named without ".gz";
//   ZIP (one level)                               each member under "<zip name>\<member>", a
//                                                 gzip member inflated too;
//   anything else                                 left out, with a problem saying why.
// Compressed data that inflates past kMaxInflated, or past kMaxRatio times its compressed size
// once beyond kRatioFloor, is left out whole: a decompression bomb would fill the disk.
// Without obfuscation the package takes every file byte for byte and never asks this unit.
namespace LogFileKinds
{
constexpr qint64 kMaxInflated = qint64(1) << 30;
constexpr qint64 kRatioFloor = qint64(64) << 20;
constexpr qint64 kMaxRatio = 200;

// Adds p_FilePath to p_Archive as p_EntryName (within p_Prefix), or what it holds; false when a
// part of it was left out or could not be read, each such part in p_Problems. With p_Part (a file
// chosen under --logs-since or --logs-max-size) a text file ends at its listed size, or is only
// its tail; compressed or binary data cannot be cut and is left out when only a part would fit.
// p_Packed receives the bytes of the file read.
bool addObfuscated(ZipArchive &p_Archive, Platform &p_Platform, const QString &p_FilePath, const QString &p_Prefix,
                   const QString &p_EntryName, QVector<FileProblem> *p_Problems, const ChosenLog *p_Part = nullptr,
                   quint64 *p_Packed = nullptr);
} // namespace LogFileKinds
