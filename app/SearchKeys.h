#pragma once
// The keys that start a search, as a click on the search button does: F5 anywhere in the main
// window, Ctrl+Enter in the search box. Enter alone still starts nothing. The button's tooltip
// names both.

class QAbstractButton;
class QWidget;

void BindSearchKeys(QWidget& window, QWidget& searchBox, QAbstractButton& button);
