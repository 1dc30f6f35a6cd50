#pragma once

// The scanner's shapes that hold a text of their own, scanned whole with the same rules and written
// back in their own form: the strings of a registry export's hex values, the names of the DNS debug
// log. (A run of UTF-16 in 8-bit text is found before the scanner, by Obfuscator::scanIn().)
// Included by Scanner.h only.

template <typename Unit>
int Scanner<Unit>::registryHex(int p_At)
{
    const int from = p_At + RegistryHex::kPrefixSize;
    QByteArray bytes;
    bool crLf = false;
    const int end = RegistryHex::read(m_View, from, bytes, &crLf);
    if (end == RegistryHex::kTextEnds && !m_Final && p_At >= m_Copied)
        return stopAt(p_At); // the value's last line is still to come
    if (end < 0 || bytes.isEmpty())
        return from;
    QByteArray obfuscated;
    if (RegistryHex::isUtf16(bytes)) {
        QVector<ushort> units(bytes.size() / 2);
        for (int i = 0; i < units.size(); ++i)
            units[i] = ushort(uchar(bytes.at(2 * i)) | uchar(bytes.at(2 * i + 1)) << 8);
        QString out;
        if (!scanNested(units.constData(), units.size(), out))
            return end;
        obfuscated.resize(out.size() * 2);
        for (int i = 0; i < out.size(); ++i) {
            obfuscated[2 * i] = char(out.at(i).unicode() & 0xFF);
            obfuscated[2 * i + 1] = char(out.at(i).unicode() >> 8);
        }
    } else if (!scanNested(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), obfuscated)) {
        return end;
    }
    flushTo(from);
    const QByteArray text = RegistryHex::write(obfuscated, column(from), crLf);
    replace(from, end, text.constData(), text.size());
    return end;
}

template <typename Unit>
int Scanner<Unit>::applyLengthPrefixedName(const Token &p_Token)
{
    if (p_Token.m_From < m_Copied)
        return p_Token.m_End;
    QByteArray dotted;
    for (int at = p_Token.m_From;;) { // at each '('
        int size = 0;
        for (++at; m_View.unit(at) != ')'; ++at)
            size = size * 10 + m_View.unit(at) - '0';
        ++at;
        if (size == 0)
            break;
        if (!dotted.isEmpty())
            dotted += '.';
        dotted += ascii(at, at + size);
        at += size;
    }
    QByteArray obfuscated;
    if (!scanNested(reinterpret_cast<const uchar *>(dotted.constData()), dotted.size(), obfuscated))
        return p_Token.m_End;
    QByteArray text;
    for (const QByteArray &label : obfuscated.split('.'))
        text += '(' + QByteArray::number(label.size()) + ')' + label;
    text += "(0)";
    m_Table.listOnce(text, ascii(p_Token.m_From, p_Token.m_To));
    replace(p_Token.m_From, p_Token.m_To, text.constData(), text.size());
    return p_Token.m_End;
}

template <typename Unit>
template <typename Inner, typename InnerOut>
bool Scanner<Unit>::scanNested(const Inner *p_Text, int p_Size, InnerOut &p_Out)
{
    // The probe counts the row that holds the text, where it stands in the outer text.
    ScanRules rules = m_Rules;
    rules.m_pProbe = nullptr;
    Scanner<Inner> inner(rules, p_Text, 0, p_Size, p_Out);
    ScanLookback lookback;
    const int stop = inner.run(p_Size, true, lookback);
    if (!inner.replacedAny())
        return false;
    inner.flushTo(stop);
    return true;
}

template <typename Unit>
int Scanner<Unit>::column(int p_At) const
{
    int newline;
    if constexpr (sizeof(Unit) == 1)
        newline = m_Out.lastIndexOf('\n');
    else
        newline = m_Out.lastIndexOf(QLatin1Char('\n'));
    if (newline >= 0)
        return m_Out.size() - newline - 1;
    int start = p_At;
    while (start > 0 && m_View.unit(start - 1) != '\n')
        --start;
    return p_At - start;
}
