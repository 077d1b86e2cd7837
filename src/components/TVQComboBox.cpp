#include "components/TVQComboBox.h"

#include <algorithm>
#include <stdexcept>

namespace nmp::ui {

TVQComboBox::TVQComboBox(QWidget* parent) : QComboBox(parent) {}

void TVQComboBox::setItems(const QStringList& itens)
{
    clear();
    addItems(itens);
    // QComboBox selects the first item it receives; the screens were written
    // for a list that starts without a selection and pick their default.
    setCurrentIndex(-1);
}

QStringList TVQComboBox::Items() const
{
    QStringList r;
    r.reserve(count());
    for (int i = 0; i < count(); ++i) r << itemText(i);
    return r;
}

void TVQComboBox::addItemValue(const QString& texto, const QString& valor)
{
    // Earlier items may have come without values; padding keeps this value
    // at its own item's position.
    const int pos = count();
    while (valores_.size() < pos) valores_ << QString();
    if (valores_.size() == pos)
        valores_ << valor;
    else
        valores_[pos] = valor;
    addItem(texto);
}

QString TVQComboBox::SelectedValue() const
{
    const int i = currentIndex();
    if (i < 0) return {};
    if (i >= valores_.size()) throw std::runtime_error("Valor não encontrado para o item " + currentText().toStdString());
    return valores_.at(i);
}

bool TVQComboBox::selectValue(const QString& valor)
{
    const int n = std::min<int>(count(), static_cast<int>(valores_.size()));
    for (int i = 0; i < n; ++i) {
        if (valores_.at(i) == valor) {
            setCurrentIndex(i);
            return true;
        }
    }
    setCurrentIndex(-1);
    return false;
}

}  // namespace nmp::ui
