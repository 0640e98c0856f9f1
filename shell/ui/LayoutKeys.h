#pragma once

class QChar;
class QMainWindow;

// Keys that work on one keyboard layout work on the others:
// - Ctrl with a Russian letter (a lone Russian layout gives no Latin one) acts
//   as Ctrl with the Latin letter of the same key: Ctrl+Ф selects all, Ctrl+С
//   copies, Ctrl+М pastes, in fields and grids alike;
// - Alt with a Latin letter (a lone Latin layout) opens the frame's menu whose
//   Cyrillic letter lies on that key: Alt+A is Alt+Ф, "Файл";
// - in an open menu a Latin letter picks the item whose Cyrillic letter lies
//   on that key: N is Т, "Статистика по ТИВАР".
namespace LayoutKeys {
void Install(QMainWindow* frame);
// The Latin character on the key of a Russian (ЙЦУКЕН) one; a null QChar for others.
char LatinOf(QChar russian);
}
