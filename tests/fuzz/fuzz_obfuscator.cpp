// Fuzzes the obfuscator as its oracle: the input makes a text of its own bytes (filler) with
// values of every kind planted between them, each set off by a delimiter: other hosts of the
// domain, short host names in UNC paths, IPv4 addresses, IPv6 addresses in every spelling (full,
// compressed, upper case, with a zone, in brackets with a port, IPv4-mapped), MACs with ':' or '-',
// the machine's own MAC in every spelling (also in a DUID and as registry bytes), the user's name
// in any case and other users in every shape, escaped UNC paths and registry values stored as hex,
// and the further shapes of plantShape().
// Delimiters include non-ASCII letters (UTF-8, cp1252, cp437 bytes), control bytes and digits;
// a value touching a letter or digit is no whole word and need not go. The text goes through as
// 8-bit (UTF-8) or UTF-16 (little- or big-endian, with or without a byte-order mark), whole and in
// pieces of random sizes, and with each kind of the scan's first stage. The target stops when a
// planted value is still in the result, or when the results or the first stage's marks differ.
// Then each name the map learned is planted bare and in its encoded forms in later entries, which
// must hold none of them, nor change a text of no name.

#include "FuzzInput.h"
#include "Obfuscator.h"
#include "KnownNames.h"
#include "ObfuscatorPlanting.h"
#include "PseudonymTable.h"
#include "StageOne.h"
#include "TextEncoding.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace
{

[[noreturn]] void fail(const char *p_What, const QString &p_Value, const QByteArray &p_Text, const QByteArray &p_Out)
{
    std::fprintf(stderr, "fuzz_obfuscator: %s: %s\n--- text (%d bytes) ---\n%s\n--- result ---\n%s\n", p_What,
                 qPrintable(p_Value), int(p_Text.size()), p_Text.toHex(' ').constData(), p_Out.constData());
    std::abort();
}

// Where two results part, with some text around, for a reproducer's report.
QString firstDifference(const QByteArray &p_A, const QByteArray &p_B)
{
    int at = 0;
    while (at < p_A.size() && at < p_B.size() && p_A.at(at) == p_B.at(at))
        ++at;
    const int from = qMax(0, at - 60);
    return QStringLiteral("at byte %1:\n  %2\n  %3")
        .arg(at)
        .arg(QString::fromLatin1(p_A.mid(from, 120).toPercentEncoding(" :.-\\/")),
             QString::fromLatin1(p_B.mid(from, 120).toPercentEncoding(" :.-\\/")));
}


bool containsToken(const QString &p_Text, const QString &p_Value)
{
    for (int at = p_Text.indexOf(p_Value, 0, Qt::CaseInsensitive); at >= 0;
         at = p_Text.indexOf(p_Value, at + 1, Qt::CaseInsensitive)) {
        const QChar before = at > 0 ? p_Text.at(at - 1) : QChar();
        const int end = at + p_Value.size();
        const QChar after = end < p_Text.size() ? p_Text.at(end) : QChar();
        const auto inValue = [](QChar p_Char) { return p_Char.isLetterOrNumber() || p_Char == QLatin1Char('_'); };
        if (!inValue(before) && !inValue(after))
            return true;
    }
    return false;
}


// What the stream must make of an entry: the whole text in one call, in the encoding its first
// bytes tell, UTF-16 written back in its own byte order.
QByteArray obfuscateEntry(Obfuscator &p_Obfuscator, const QByteArray &p_Entry)
{
    const TextEncoding::Guess guess = TextEncoding::guess(p_Entry);
    const bool big = guess.m_Kind == TextEncoding::Kind::Utf16Be;
    if (guess.m_Kind != TextEncoding::Kind::Utf16Le && !big)
        return p_Obfuscator.obfuscate(p_Entry);
    const int size = (p_Entry.size() - guess.m_MarkSize) & ~1;
    const QByteArray body = p_Entry.mid(guess.m_MarkSize, size);
    const QByteArray out = utf16le(p_Obfuscator.obfuscate(fromUtf16le(big ? swapped(body) : body)));
    return p_Entry.left(guess.m_MarkSize) + (big ? swapped(out) : out) + p_Entry.mid(guess.m_MarkSize + size);
}

// The entry whole through a named stream, so that the residual check reads it too.
QByteArray checked(Obfuscator &p_Obfuscator, const QByteArray &p_Entry, const QString &p_Name = QStringLiteral("log\\fuzz.log"))
{
    ObfuscatingStream stream(p_Obfuscator, p_Name);
    const QByteArray out = stream.feed(p_Entry);
    return out + stream.finish();
}

// The entry in pieces through the stream. As the package takes it (p_Told): in the encoding the
// file was told to have, with the residual check after it.
QByteArray stream(Obfuscator &p_Obfuscator, const QByteArray &p_Entry, Input &p_Input,
                  const TextEncoding::Guess *p_Told = nullptr)
{
    ObfuscatingStream stream(p_Obfuscator, p_Told ? QStringLiteral("log\\fuzz.log") : QString(), p_Told);
    QByteArray out;
    for (int at = 0; at < p_Entry.size();) {
        const int size = 1 + p_Input.pick(p_Input.flag() ? 9 : 700);
        out += stream.feed(p_Entry.mid(at, size));
        at += size;
    }
    return out + stream.finish();
}
// The encoded forms of a name a Windows server writes: percent-escaped once and twice, JSON's and
// XML's escapes, quoted-printable, and base64 (of the name between blanks).
QStringList encodedForms(const QString &p_Name)
{
    QString percent;
    QString twice;
    QString json;
    QString xml;
    QString printable;
    for (const QChar c : p_Name) {
        const QString code = hex(c.unicode(), 2, true);
        percent += QLatin1Char('%') + code;
        twice += QStringLiteral("%25") + code;
        json += QStringLiteral("\\u00") + code;
        xml += QStringLiteral("&#x") + code + QLatin1Char(';');
    }
    // Quoted-printable breaks long lines anywhere, with '=' at the end of the line.
    printable = p_Name.left(p_Name.size() / 2) + QStringLiteral("=\r\n") + p_Name.mid(p_Name.size() / 2);
    QStringList forms{percent, twice, json, xml, printable};
    // Base64 of names long enough that their fixed strings are their own, where it mixes the cases
    // (in one case only, the check's fixed strings).
    const QString base64 = QString::fromLatin1((" " + p_Name.toLower().toUtf8() + " ").toBase64());
    if (p_Name.size() >= 5 && base64 != base64.toLower() && base64 != base64.toUpper())
        forms << base64;
    return forms;
}

// What no recogniser and no check may change: escapes of no name, paths of no host.
const char kNoNames[] = "{\"k\":\"a\\u003Cb\\u003E\\u0022\\u002Bc\\u005C\\u005Cd\"} %252F%252Fx /api/v2/ q=3D1 "
                        "C:\\SQL2019\\x version 10.0.17763.1 dGVzdA==\r\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_Data, size_t p_Size)
{
    // OMBRION_FUZZ_VERBOSE=1 shows each planted value, the text and its result, for a reproducer.
    static const bool verbose = qEnvironmentVariableIntValue("OMBRION_FUZZ_VERBOSE") != 0;
    Input input(p_Data, p_Size);
    const bool wide = input.flag();
    const PlantedText planted = plantText(input, wide, verbose, true);
    const QByteArray &bytes = planted.m_Bytes;
    const QString &units = planted.m_Units;
    const QStringList &secrets = planted.m_Secrets;
    const QByteArray &fillerBytes = planted.m_FillerBytes;
    const QString &fillerUnits = planted.m_FillerUnits;
    // UTF-16 little-endian behind its mark, without it, or big-endian with or without.
    const int order = wide ? input.pick(4) : 0;
    const QByteArray marks[] = {"\xFF\xFE", "", "\xFE\xFF", ""};
    const QByteArray wideBytes = order >= 2 ? swapped(utf16le(units)) : utf16le(units);
    const QByteArray entry = wide ? marks[order] + wideBytes : bytes;

    Obfuscator whole(names(true));
    const QByteArray expected = obfuscateEntry(whole, entry);
    // The planted values are checked in what the package makes of the entry: its bytes through
    // the stream, in the encoding it was written in, as the package hands on what the file's head
    // told. A guess that misreads this entry on its own (a tail without its mark) changes nothing.
    TextEncoding::Guess told;
    if (wide) {
        told.m_Kind = order >= 2 ? TextEncoding::Kind::Utf16Be : TextEncoding::Kind::Utf16Le;
        told.m_MarkSize = marks[order].size();
    }
    Obfuscator package(names(true));
    const QByteArray packed = stream(package, entry, input, &told);
    const QByteArray packedBody = packed.mid(told.m_MarkSize);
    const QString result = wide ? fromUtf16le(order >= 2 ? swapped(packedBody) : packedBody) : QString::fromUtf8(packed);
    if (verbose)
        std::fprintf(stderr, "--- text ---\n%s\n--- result ---\n%s\n", wide ? qPrintable(units) : bytes.constData(),
                     qPrintable(result));

    const QString filler = wide ? fillerUnits : QString::fromUtf8(fillerBytes);
    for (const QString &secret : qAsConst(secrets)) {
        if (containsToken(result, secret) && !filler.contains(secret, Qt::CaseInsensitive))
            fail("a planted value is in the result", secret, entry, packed);
    }

    Obfuscator pieces(names(true));
    const QByteArray streamed = stream(pieces, entry, input);
    if (streamed != expected)
        fail("streamed in pieces, the result differs", firstDifference(streamed, expected), entry, expected);
    if (pieces.mapText() != whole.mapText())
        fail("streamed in pieces, the map differs", QString::fromUtf8(pieces.mapText()), entry, whole.mapText());

    // Learned first, then replaced block by block with what was learned frozen, cut where
    // ObfuscatingStream::blockCut says (a block that needs more is redone as the package redoes
    // it): the same as the whole entry after the same learning, with the same map.
    {
        Obfuscator learnedWhole(names(true));
        Obfuscator learnedBlocks(names(true));
        for (Obfuscator *obfuscator : {&learnedWhole, &learnedBlocks}) {
            ObfuscatingStream learning(*obfuscator, QString(), &told, ObfuscatingStream::Use::Learning);
            learning.feed(entry);
            learning.finish();
        }
        learnedWhole.replaceLearnedEverywhere();
        const QByteArray learnedExpected = obfuscateEntry(learnedWhole, entry);
        learnedBlocks.freeze();
        const int mark = wide ? told.m_MarkSize : 0;
        const int blockSize = 16 + input.pick(2000);
        QByteArray blocks;
        for (int at = 0; at < entry.size();) {
            const int context = at == 0 ? 0 : std::min(Obfuscator::kBlockContext, at - mark);
            QByteArray piece;
            for (int size = blockSize;; size *= 2) {
                const int end = std::min(entry.size(), at + size);
                piece = entry.mid(at - context, end - at + context);
                if (end == entry.size())
                    break;
                const int cut = ObfuscatingStream::blockCut(piece, context + (at == 0 ? mark : 0), told);
                if (cut > context) {
                    piece.truncate(cut);
                    break;
                }
            }
            Obfuscator::Block block;
            block.m_Context = context;
            block.m_Encoding = told;
            block.m_First = at == 0;
            ResidualCheck::Counts counts;
            at += piece.size() - context;
            const QByteArray text = piece;
            if (!learnedBlocks.replaceBlock(piece, block, true, counts)) {
                piece = text;
                learnedBlocks.replaceBlock(piece, block, false, counts);
            }
            blocks += piece;
        }
        if (blocks != learnedExpected)
            fail("replaced block by block, the result differs", firstDifference(blocks, learnedExpected), entry,
                 learnedExpected);
        if (learnedBlocks.mapText() != learnedWhole.mapText())
            fail("replaced block by block, the map differs", QString::fromUtf8(learnedBlocks.mapText()), entry,
                 learnedWhole.mapText());
    }

    // Sixteen bytes at a time and byte by byte (as without SSSE3), the searches find the same.
    Obfuscator wideSearch(names(true));
    Obfuscator byteSearch(names(true));
    byteSearch.setWideSearch(false);
    const QByteArray wideOut = checked(wideSearch, entry);
    const QByteArray byteOut = checked(byteSearch, entry);
    if (byteOut != wideOut)
        fail("searched byte by byte, the result differs", firstDifference(byteOut, wideOut), entry, wideOut);
    if (byteSearch.mapText() != wideSearch.mapText() || byteSearch.problems() != wideSearch.problems())
        fail("searched byte by byte, the map or the problems differ", QString::fromUtf8(byteSearch.mapText()), entry,
             wideSearch.mapText());
    // Every kind of the scan's first stage the processor has (AVX2, SSSE3, byte by byte) gives the
    // same result and map as the scan without a first stage, and the same marks, over the whole text
    // and from and to any place.
    Obfuscator unitByUnit(names(true));
    unitByUnit.setStageOne(StageOne::Kind::Off);
    const QByteArray unitOut = checked(unitByUnit, entry);
    if (unitOut != wideOut || unitByUnit.mapText() != wideSearch.mapText())
        fail("without the first stage, the result or the map differs", firstDifference(unitOut, wideOut), entry, wideOut);
    for (const StageOne::Kind kind : StageOne::available()) {
        Obfuscator stageOne(names(true));
        stageOne.setStageOne(kind);
        const QByteArray out = checked(stageOne, entry);
        if (out != wideOut || stageOne.mapText() != wideSearch.mapText() || stageOne.problems() != wideSearch.problems())
            fail(qPrintable(QStringLiteral("with the first stage %1, the result or the map differs")
                                .arg(QLatin1String(StageOne::name(kind)))),
                 firstDifference(out, wideOut), entry, wideOut);
    }
    {
        PseudonymTable table;
        const KnownNames known(names(true), table);
        // Whole, and cut where the entry's own bytes say.
        const uint seed = qHash(entry);
        const int from = entry.isEmpty() ? 0 : int(seed % uint(entry.size()));
        const int to = from + int((seed >> 8) % uint(entry.size() - from + 1));
        const auto marks = [&](StageOne::Kind p_Kind, int p_From, int p_To) {
            StageOne stage(known.m_Classes, known.m_NamePairs, true, p_Kind);
            stage.mark(reinterpret_cast<const uchar *>(entry.constData()), entry.size(), p_From, p_To);
            return stage;
        };
        for (const auto &range : {qMakePair(0, entry.size()), qMakePair(from, to)}) {
            const StageOne reference = marks(StageOne::Kind::Bytewise, range.first, range.second);
            for (const StageOne::Kind kind : StageOne::available()) {
                const StageOne stage = marks(kind, range.first, range.second);
                if (stage.stops() != reference.stops() || stage.checks() != reference.checks()
                    || stage.quiets() != reference.quiets())
                    fail("the first stage's kinds mark differently", QLatin1String(StageOne::name(kind)), entry,
                         QByteArray());
            }
        }
    }

    // The names the obfuscator learned (addresses, whose stand-ins begin with a digit, are counted
    // where they slip) are gone from every later entry, bare and in the encoded forms, in 8-bit text
    // and in UTF-16; what is no name stays byte for byte.
    QStringList learned;
    for (const QByteArray &line : wideSearch.mapText().split('\n')) {
        if (line.isEmpty() || (line.at(0) >= '0' && line.at(0) <= '9'))
            continue;
        const QString original = QString::fromUtf8(line.mid(line.indexOf('\t') + 1));
        for (const QString &secret : qAsConst(secrets)) {
            if (line.contains('\t') && secret.compare(original, Qt::CaseInsensitive) == 0 && !learned.contains(original))
                learned << original;
        }
    }
    // The own MAC as a number, which the check finds.
    const QByteArray ownNumber = "0x" + hex(kOwnMac, 12, false).toLatin1();
    QByteArray bare = kNoNames + QByteArray("mac=") + ownNumber + "\r\n";
    QString bareUnits = QLatin1String(kNoNames);
    for (const QString &name : qAsConst(learned)) {
        bare += "from " + name.toUtf8() + " ok <v>" + name.toUtf8() + "</v>\r\n";
        bareUnits += QStringLiteral("from ") + name + QStringLiteral(" ok\r\n");
        // Escapes spell bytes and Latin-1 characters: names beyond are planted bare only.
        const bool latin = std::all_of(name.cbegin(), name.cend(), [](QChar p_C) { return p_C.unicode() < 0x80; });
        for (const QString &form : latin ? encodedForms(name) : QStringList())
            bare += "x=" + form.toUtf8() + "\r\n";
    }
    const QByteArray bareOut = checked(wideSearch, bare, QStringLiteral("log\\later.log"));
    const QByteArray bareWideOut = checked(wideSearch, "\xFF\xFE" + utf16le(bareUnits), QStringLiteral("log\\later16.log"));
    const QString bareWide = fromUtf16le(bareWideOut.mid(2));
    if (!bareOut.startsWith(kNoNames) || !bareWide.startsWith(QLatin1String(kNoNames)))
        fail("a later entry's text of no name changed", QString::fromUtf8(bareOut.left(int(sizeof kNoNames))), bare, bareOut);
    if (bareOut.contains(ownNumber))
        fail("the own MAC as a number is in a later entry", QString::fromLatin1(ownNumber), bare, bareOut);
    for (const QString &name : qAsConst(learned)) {
        if (containsToken(QString::fromUtf8(bareOut), name) || containsToken(bareWide, name))
            fail("a learned name is in a later entry", name, bare, bareOut + "\n" + bareWide.toUtf8());
        const bool latin = std::all_of(name.cbegin(), name.cend(), [](QChar p_C) { return p_C.unicode() < 0x80; });
        for (const QString &form : latin ? encodedForms(name) : QStringList()) {
            if (bareOut.contains(form.toUtf8()))
                fail("a learned name's encoded form is in a later entry", form, bare, bareOut);
        }
    }

    // Learned first, as the package does: each learned name bare before the shapes that teach it
    // and after them, in the same entry and in its encoded forms, is gone; the text of no name stays.
    if (!wide && !learned.isEmpty()) {
        QByteArray planted;
        for (const QString &name : qAsConst(learned)) {
            planted += "\nfrom " + name.toUtf8() + " ok\r\n";
            const bool latin = std::all_of(name.cbegin(), name.cend(), [](QChar p_C) { return p_C.unicode() < 0x80; });
            for (const QString &form : latin ? encodedForms(name) : QStringList())
                planted += "x=" + form.toUtf8() + "\r\n";
        }
        const QByteArray around = kNoNames + planted + entry + planted;
        Obfuscator first(names(true));
        first.learn(around);
        first.replaceLearnedEverywhere();
        const QByteArray out = checked(first, around, QStringLiteral("log\\first.log"));
        if (!out.startsWith(kNoNames))
            fail("learned first, a text of no name changed", QString::fromUtf8(out.left(int(sizeof kNoNames))), around, out);
        const QString text = QString::fromUtf8(out);
        for (const QString &name : qAsConst(learned)) {
            if (containsToken(text, name) && !filler.contains(name, Qt::CaseInsensitive))
                fail("learned first, a learned name is in the entry", name, around, out);
            const bool latin = std::all_of(name.cbegin(), name.cend(), [](QChar p_C) { return p_C.unicode() < 0x80; });
            for (const QString &form : latin ? encodedForms(name) : QStringList()) {
                if (out.contains(form.toUtf8()) && !fillerBytes.contains(form.toUtf8()))
                    fail("learned first, a learned name's encoded form is in the entry", form, around, out);
            }
        }
    }
    return 0;
}
