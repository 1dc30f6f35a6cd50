#pragma once

#include <QtGlobal>

// How addresses are written: the stand-ins take the spelling of the original they replace.
namespace AddressText
{
quint32 readBig32(const quint8 *p_Bytes);
void writeBig32(quint8 *p_Bytes, quint32 p_Value);
// Dotted decimal (or p_Separator between the parts); returns the size, at most 15.
int writeIpv4(char *p_Out, quint32 p_Address, char p_Separator);
// Six groups of two hex digits; p_Separator 0 writes none. Returns the size, at most 17.
int writeMac(char *p_Out, quint64 p_Mac, char p_Separator, bool p_Upper);
// RFC 5952, the last 32 bits dotted where p_DottedTail; returns the size, at most 45.
int writeIpv6(char *p_Out, const quint8 *p_Address, bool p_DottedTail);
} // namespace AddressText
