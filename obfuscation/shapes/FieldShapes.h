#pragma once

#include "TextView.h"

#include <QString>
#include <QVector>

// The values of named fields that hold a host's, a user's or a person's name ("Data Source=DB7;",
// "<Computer>APP03</Computer>", "PSComputerName : WEB12", "-ComputerName web15,web16"), read from
// one table of field names (FieldShapes.cpp) and the ways each is written; and the columns a header
// line names ("#Fields: ... cs-username ...", a CSV header, a Format-Table's header over its rule of
// dashes), remembered for the lines after it.
// Pure functions of the text and what the lines before told; what is found is taught to the
// obfuscator, which from then on knows it as a name and replaces it wherever it stands.
namespace FieldShapes
{
// What a field's value names.
enum class Holds : quint8 { Host, User };

// A value found in [m_From, m_To), whose field's name begins at m_Field. Values come as the search
// meets them, a line's columns before its inline fields: whoever uses them orders them by m_From.
struct Value
{
    int m_Field = 0;
    int m_From = 0;
    int m_To = 0;
    Holds m_Holds = Holds::Host;
};

// What earlier lines of one text told of the lines after them: the columns a header line named
// (the table's row each column's name matched, or -1) and how a row is split into its cells; and
// whether the text is an LDIF export (a "dn:" line came). Carried from piece to piece of a stream.
struct Context
{
    // Fixed: by the columns of a rule of dashes under the header (PowerShell's Format-Table), each
    // from its start in m_Starts, up to an empty line.
    enum class Split : quint8 { None, Blanks, Comma, Semicolon, Tab, Fixed };
    Split m_Split = Split::None;
    QVector<int> m_Columns;
    QVector<int> m_Starts;
    QString m_TableHeader; // the line before, where it may head a Format-Table
    bool m_Ldif = false;
};

// Finds the values in [p_Begin, p_Limit) of p_View, whose m_End is as far as the text is in, and
// appends them to p_Values in their order. A line is read whole: unless p_Final, one that is not in
// whole yet (and is short enough to wait for) stops the search at its start, which is returned;
// else p_Limit. p_Context is what the lines before told, and is updated as far as the search went.
template <typename Unit>
int find(const TextView<Unit> &p_View, int p_Begin, int p_Limit, bool p_Final, Context &p_Context,
         QVector<Value> &p_Values);
} // namespace FieldShapes
