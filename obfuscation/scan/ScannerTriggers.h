#pragma once

// The scanner's rows at the trigger characters of the shape table (ShapeTable.h), in its order.
// Each returns where scanning goes on, or -1 where the next row of the character is to try; a
// row's wait "Before" the scanner has done already. Included by Scanner.h only.

// '%': what follows an escaped separator is looked at as after the separator itself
// ("https%3A%2F%2Fhost", "DOMAIN%5Cuser").
template <typename Unit>
int Scanner<Unit>::escapedSeparatorRow(int p_At)
{
    int escapeSize = 0;
    const int separator = Recognise::escapeAt(m_View, p_At, &escapeSize);
    int done;
    if ((separator == '\\' || separator == '/')
        && (done = escapedSeparator(Shape::Id::EscapedSeparator, p_At, separator, escapeSize)) >= 0)
        return done > p_At ? done : p_At + 1;
    return -1;
}

// "jdoe%40corp.example", "https%3A%2F%2Fjdoe%3Apw%40host": what stands before an escaped '@', as
// before '@' itself. The rows after go on from the escape.
template <typename Unit>
int Scanner<Unit>::escapedAtSign(int p_At)
{
    if (m_View.unit(p_At + 1) != '4' || m_View.unit(p_At + 2) != '0' || !escapedBefore(p_At + 3))
        return -1;
    const int wait = waitFor(Shape::Id::EscapedAtSign, p_At);
    if (wait >= 0)
        return wait;
    apply(Recognise::urlUser(m_View, p_At));
    apply(Recognise::urlPassword(m_View, p_At));
    if (!m_Names.m_Domains.isEmpty() || !m_Names.m_NetbiosLabels.isEmpty())
        apply(Recognise::atDomain(m_View, p_At, m_Names.m_Domains, m_Names.m_NetbiosLabels, 3));
    return -1;
}

// A word after an escape that ends one ("host%3Dweb01"), and "%5C%5Chost", a UNC host behind
// escaped backslashes.
template <typename Unit>
int Scanner<Unit>::escapedWord(int p_At)
{
    const int start = p_At + 3;
    if (!escapedBefore(start))
        return -1;
    if (!(m_View.classAt(start) & CharClass::kAlnum))
        return start;
    int done;
    if (Recognise::spellsAt(m_View, p_At - 3, "%5c%5c") && !(m_View.classAt(p_At - 4) & CharClass::kWord)
        && (done = apply(Recognise::shortHostAt(m_View, start))) > start)
        return done;
    done = atom(start);
    if (m_StopAt >= start)
        return stopAt(p_At); // resumed from the escape, which tells that a word begins
    return done > start ? done : start + 1;
}

// '/': "//fs01/", "smb://fs01/"; not before a profile folder.
template <typename Unit>
int Scanner<Unit>::slashHost(int p_At)
{
    if (m_View.unit(p_At - 1) != '/' || Recognise::profileFolderFollows(m_View, p_At))
        return -1;
    const int done = apply(Recognise::slashHost(m_View, p_At + 1));
    return done > p_At ? done : p_At + 1;
}

// "cifs/FS01", "MSSQLSvc/DB7:1433"
template <typename Unit>
int Scanner<Unit>::spnHost(int p_At)
{
    if (m_View.unit(p_At - 1) == '/' || Recognise::profileFolderFollows(m_View, p_At))
        return -1;
    const int done = apply(Recognise::spnHost(m_View, p_At));
    return done > p_At ? done : p_At + 1;
}

// "C:/Users/jdoe/", as Qt writes paths.
template <typename Unit>
int Scanner<Unit>::profileFolderSlash(int p_At)
{
    if (!Recognise::profileFolderFollows(m_View, p_At))
        return -1;
    const int done = apply(Recognise::profileFolder(m_View, p_At + 1, m_Names.m_DomainLabels));
    return done > p_At ? done : p_At + 1;
}

// '=': the DC= parts of a known domain. They reach to the end of their line at most: until it is
// in, a streamed text waits here.
template <typename Unit>
int Scanner<Unit>::domainDn(int p_At)
{
    if (!Recognise::spellsAt(m_View, p_At - 2, "dc") || p_At - 2 < m_Copied
        || (m_View.classAt(p_At - 3) & CharClass::kWord))
        return -1;
    int done = names(p_At - 2);
    if (done < 0) {
        const int wait = waitFor(Shape::Id::DomainDn, p_At);
        if (wait >= 0)
            return wait;
        done = apply(Recognise::domainDn(m_View, p_At - 2, m_Names.m_DomainDns));
    }
    return done > p_At ? done : p_At + 1;
}

// A credential's value, which may reach to the end of its line: a streamed text waits for it.
template <typename Unit>
int Scanner<Unit>::secretField(int p_At)
{
    const Token secret = Recognise::secretField(m_View, p_At);
    if (secret.m_Kind == Token::None)
        return -1;
    const int wait = waitFor(Shape::Id::SecretField, p_At);
    if (wait >= 0)
        return wait;
    const int done = apply(secret);
    return done > p_At ? done : -1;
}

// "CN=FS01,OU=Servers,DC=corp,DC=example", "(cn=fs01)"
template <typename Unit>
int Scanner<Unit>::commonName(int p_At)
{
    if (!Recognise::spellsAt(m_View, p_At - 2, "cn"))
        return -1;
    const int wait = waitFor(Shape::Id::CommonName, p_At);
    if (wait >= 0)
        return wait;
    const int done = apply(Recognise::commonName(m_View, p_At, m_Names.m_DomainDns));
    return done > p_At ? done : p_At + 1;
}

// <Data Name="TargetUserName">jdoe</Data>
template <typename Unit>
int Scanner<Unit>::eventData(int p_At)
{
    if (!Recognise::spellsAt(m_View, p_At - 4, "name") || m_View.unit(p_At + 1) != '"')
        return -1;
    const int wait = waitFor(Shape::Id::EventData, p_At);
    if (wait >= 0)
        return wait;
    const int done = apply(Recognise::eventDataValue(m_View, p_At));
    if (done < 0)
        return -1;
    return done > p_At ? done : p_At + 1;
}

// An account field, or a list of accounts: each item in turn ("Admins=a;b").
template <typename Unit>
int Scanner<Unit>::accountList(int p_At)
{
    if (!Recognise::spellsAt(m_View, p_At - 4, "name") && !Recognise::isAccountField(m_View, p_At))
        return -1;
    const int wait = waitFor(Shape::Id::AccountList, p_At);
    if (wait >= 0)
        return wait;
    int done = -1;
    int at = p_At;
    Token item;
    while ((item = Recognise::accountField(m_View, at, at != p_At)).m_Kind != Token::None && item.m_From >= m_Copied) {
        apply(item);
        done = item.m_End;
        if (item.m_End == item.m_To)
            break;
        at = item.m_To; // the separator stands where the next value's '=' would
    }
    return done > p_At ? done : p_At + 1;
}

// '\\': JSON's "\\uXXXX" is one character.
template <typename Unit>
int Scanner<Unit>::jsonEscapeRow(int p_At)
{
    if (Recognise::jsonEscapedAt(m_View, p_At) < 0)
        return -1;
    const int done = jsonEscape(p_At);
    return done > p_At ? done : p_At + 1;
}

// "\\\\host" after a blank, a quote or '=' is a UNC path; after a word, an escaped backslash.
template <typename Unit>
int Scanner<Unit>::uncHost(int p_At)
{
    if (m_View.unit(p_At - 1) != '\\' || (m_View.classAt(p_At - 2) & CharClass::kWord))
        return -1;
    const int done = apply(Recognise::uncHost(m_View, p_At + 1));
    return done > p_At ? done : p_At + 1;
}

// "C:\\Users\\jdoe\\", also with the backslashes escaped.
template <typename Unit>
int Scanner<Unit>::profileFolder(int p_At)
{
    const bool pair = m_View.unit(p_At - 1) == '\\';
    if (m_View.unit(p_At + 1) == '\\' || !Recognise::profileFolderFollows(m_View, pair ? p_At - 1 : p_At))
        return -1;
    const int done = apply(Recognise::profileFolder(m_View, p_At + 1, m_Names.m_DomainLabels));
    return done > p_At ? done : p_At + 1;
}

// "\\\\?\\UNC\\fs01", "\\Device\\Mup\\fs01"
template <typename Unit>
int Scanner<Unit>::prefixedUncHost(int p_At)
{
    if (m_View.unit(p_At + 1) == '\\')
        return -1;
    const int done = apply(Recognise::prefixedUncHost(m_View, p_At + 1));
    return done < 0 ? -1 : done > p_At ? done : p_At + 1;
}

// "CORP\\jdoe", "corp.example\\jdoe"
template <typename Unit>
int Scanner<Unit>::domainAccount(int p_At)
{
    if (m_View.unit(p_At + 1) == '\\')
        return -1;
    const int pair = m_View.unit(p_At - 1) == '\\' ? 2 : 1;
    const int done = apply(Recognise::domainAccount(m_View, p_At + 1, pair, m_Names.m_DomainLabels, m_Names.m_Domains));
    return done < 0 ? -1 : done > p_At ? done : p_At + 1;
}

// "DB7\\SQL2019": a SQL Server's host before its named instance.
template <typename Unit>
int Scanner<Unit>::instanceHost(int p_At)
{
    if (m_View.unit(p_At + 1) == '\\' || m_View.unit(p_At - 1) == '\\')
        return -1;
    return std::max(p_At + 1, apply(Recognise::instanceHost(m_View, p_At + 1)));
}

// '@': the user of a URL's user part, whatever host follows; the rows after go on.
template <typename Unit>
int Scanner<Unit>::urlUser(int p_At)
{
    apply(Recognise::urlUser(m_View, p_At));
    return -1;
}

template <typename Unit>
int Scanner<Unit>::urlPassword(int p_At)
{
    apply(Recognise::urlPassword(m_View, p_At));
    return -1;
}

template <typename Unit>
int Scanner<Unit>::urlHost(int p_At)
{
    const int done = apply(Recognise::urlHost(m_View, p_At));
    return done < 0 ? -1 : done > p_At ? done : p_At + 1;
}

// "jdoe@corp.example", "jdoe@CORP"
template <typename Unit>
int Scanner<Unit>::atDomain(int p_At)
{
    if (m_Names.m_Domains.isEmpty() && m_Names.m_NetbiosLabels.isEmpty())
        return -1;
    const int done = apply(Recognise::atDomain(m_View, p_At, m_Names.m_Domains, m_Names.m_NetbiosLabels));
    return done > p_At ? done : p_At + 1;
}

// The rare triggers, where the prefilter found neighbours that fit. '<': "FS01<20>",
// "FS01           <00>".
template <typename Unit>
int Scanner<Unit>::netbiosName(int p_At)
{
    if (m_View.unit(p_At + 3) != '>')
        return -1;
    const int done = apply(Recognise::netbiosName(m_View, p_At));
    return done > p_At ? done : p_At + 1;
}

// '_': "ip_172_20_14_7"
template <typename Unit>
int Scanner<Unit>::underscoredIpv4(int p_At)
{
    if (!(m_View.classAt(p_At - 1) & CharClass::kLetter) || !(m_View.classAt(p_At + 1) & CharClass::kDigit))
        return -1;
    int start = p_At;
    while (start > m_Copied && (m_View.classAt(start - 1) & (CharClass::kLetter | CharClass::kDigit)))
        --start;
    const int done = apply(Recognise::dashedIpv4(m_View, start, p_At, '_'));
    return done > p_At ? done : -1;
}

// A known name that begins with '_', where no word goes before.
template <typename Unit>
int Scanner<Unit>::underscoredName(int p_At)
{
    if (!(m_View.classAt(p_At) & CharClass::kNameFirst) || (m_View.classAt(p_At - 1) & CharClass::kWord))
        return -1;
    const int done = atom(p_At);
    return done > p_At ? done : p_At + 1;
}

// '$': "FS01$"
template <typename Unit>
int Scanner<Unit>::computerAccount(int p_At)
{
    if (!(m_View.classAt(p_At - 1) & CharClass::kLabel))
        return -1;
    const int done = apply(Recognise::computerAccount(m_View, p_At));
    return done > p_At ? done : p_At + 1;
}

// '#': "KESTROVA&#92;jdoe", "&#92;&#92;fs01&#92;share"
template <typename Unit>
int Scanner<Unit>::xmlEscapedSeparator(int p_At)
{
    int size = 0;
    const int value = Recognise::escapeAt(m_View, p_At - 1, &size);
    if (value != '\\' && value != '/')
        return -1;
    const int done = escapedSeparator(Shape::Id::XmlEscapedSeparator, p_At - 1, value, size);
    return done > p_At ? done : p_At + 1;
}

// '(': "(3)db7(2)ad(0)". The name reaches to the end of its line at most, and a streamed text
// waits here until that is in.
template <typename Unit>
int Scanner<Unit>::lengthPrefixedName(int p_At)
{
    if (!(m_View.classAt(p_At + 1) & CharClass::kDigit) || (m_View.classAt(p_At - 1) & CharClass::kWord)
        || (m_View.unit(p_At + 2) != ')' && m_View.unit(p_At + 3) != ')'))
        return -1;
    const int wait = waitFor(Shape::Id::LengthPrefixedName, p_At);
    if (wait >= 0)
        return wait;
    const int done = apply(Recognise::lengthPrefixedName(m_View, p_At));
    return done > p_At ? done : p_At + 1;
}

template <typename Unit>
int Scanner<Unit>::paddedNameBefore(int p_Stop) const
{
    if (m_View.unit(p_Stop - 1) != ' ' || (p_Stop < m_End && m_View.unit(p_Stop) != '<'))
        return p_Stop;
    int end = p_Stop - 1;
    while (end > m_Copied && p_Stop - end < 14 && m_View.unit(end - 1) == ' ')
        --end;
    const int start = Recognise::netbiosNameStart(m_View, end, p_Stop - end);
    return start >= m_Copied ? start : p_Stop;
}
