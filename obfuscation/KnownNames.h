#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

class PseudonymTable;
class QTextCodec;
struct ObfuscationNames;

// The names known before the texts are read (the machine's names, its domain, the user's name),
// in every spelling they take in 8-bit and in UTF-16 text, each tied to its stand-in.
class KnownNames
{
public:
    KnownNames(const ObfuscationNames &p_Names, PseudonymTable &p_Table);

    // A name as it is spelled in 8-bit text, ASCII letters in lower case.
    struct ByteForm
    {
        QByteArray m_Lower;
        int m_Name = 0; // index in the table
        QTextCodec *m_pCodec = nullptr;
        QVector<QByteArray> m_Seen;
    };
    struct UnitForm
    {
        QString m_Lower;
        int m_Name = 0;
        QVector<QString> m_Seen;
    };

    QVector<ByteForm> m_ByteForms; // longest first
    QVector<UnitForm> m_UnitForms; // longest first
    quint16 m_Classes[256];        // character classes, with the units a name may begin with
    // The first two bytes of each name in 8-bit text with bit 0x20 set (which folds letter case),
    // 0 for a name of one byte: a coarse filter for where to look more closely.
    QVector<QPair<uchar, uchar>> m_NamePrefixes;
    QVector<ushort> m_NameFirstUnits; // non-ASCII UTF-16 units a name may begin with

    QByteArray m_Domain;            // lower case; empty when other hosts of the domain are not looked for
    QVector<QByteArray> m_OwnHosts; // this machine's host labels, lower case

private:
    void addName(const QString &p_Text, const QByteArray &p_StandIn);

    PseudonymTable &m_Table;
};
