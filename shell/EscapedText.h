#pragma once

#include <QString>

// Stored texts (names from the databases, file names from the dialer's INI,
// server messages) go into log entries and terminal messages through these,
// so that a value holding CR LF cannot start a genuine-looking log entry and
// one holding escape sequences cannot drive the terminal. Files meant for
// peers (letters, CSV, workbooks) keep the values as stored.

// Every control character written as an escape: "\r", "\n", "\t", "\x1b",
// "\x7f", "\u0085" (C1), "\u2028" (line and paragraph separators, bidi
// controls). Backslashes stay as they are, so Windows paths read naturally;
// a forged entry needs a real line break, which never gets through.
QString EscapedText(const QString& text);

// For a whole message that the program itself breaks into lines (a Russian
// sentence, "\n", the server's text): the line feeds stay, every other
// control character is escaped as EscapedText does.
QString TerminalText(const QString& text);

// A one-line log entry built with stored values in it: the line feeds it
// begins and ends with stay, every control character between them is
// escaped (for a writer whose entries are all of one line).
QString EscapedLine(const QString& entry);
