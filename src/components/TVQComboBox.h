#pragma once
// A drop-down list whose items carry hidden values: the operator picks
// "Faturado", the screen reads "F". Items and values are two parallel lists,
// as the screens declare them; a values list shorter than the items is a
// mistake of the screen, reported when the value of an item without one is
// asked for.
//
// After setItems nothing is selected; the screen picks its default.

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace nmp::ui {

class TVQComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TVQComboBox(QWidget* parent = nullptr);

    /// Replaces every item; nothing is selected afterwards.
    void setItems(const QStringList& itens);
    QStringList Items() const;
    void setValues(const QStringList& valores) { valores_ = valores; }
    const QStringList& Values() const { return valores_; }
    /// Appends one item with its value at the same position.
    void addItemValue(const QString& texto, const QString& valor);

    /// Value of the selected item; empty when nothing is selected. Throws
    /// std::runtime_error "Valor não encontrado para o item <texto>" when the
    /// values list has no entry for the selected item.
    QString SelectedValue() const;
    /// Selects the first item whose value is 'valor'. When no item has it,
    /// nothing is selected and the result is false.
    bool selectValue(const QString& valor);

private:
    QStringList valores_;
};

}  // namespace nmp::ui
