#pragma once
// The grid's view of an in-memory dataset: one row per visible dataset row,
// one column per chosen field, cell texts in the Brazilian formats the
// operators read (dd/MM/yyyy, "1234,50", "Sim"/"Não"), edits written through
// MemDataSet::setValue so the change log sees them, and sorting by a click
// on a column title through MemDataSet::sortBy.
//
// Lifetime rules: the model does not own the dataset; the dataset must
// outlive the model or be detached with setDataSet(nullptr) first. The
// dataset has no signals, so whoever changes it other than through the model
// (reloads it, appends or deletes rows, lets a routine fill RESULTADO) calls
// refresh() or rowChanged() afterwards. One thread, like the dataset.

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <vector>

class QSortFilterProxyModel;
class QTableView;

// Declared only: moc cannot parse the C++20 library headers the dataset
// brings in. Include "database/MemDataSet.h" to use them.
namespace nmp::db {
class MemDataSet;
class Value;
struct FieldDef;
}  // namespace nmp::db

namespace nmp::ui {

struct TDataSetColumn {
    QString field;    // dataset field, case-insensitive
    QString caption;  // column title; empty: the field's name
    bool editable = false;
};

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    /// Header role with a column's field name: column layout files name
    /// columns by it, so captions can change without losing layouts.
    static constexpr int FieldNameRole = Qt::UserRole + 1;
    /// Cell role with the value to sort by (numbers as numbers, dates as
    /// dates), for a sort proxy over the model.
    static constexpr int SortRole = Qt::UserRole + 2;

    explicit TDataSetModel(QObject* parent = nullptr);
    explicit TDataSetModel(db::MemDataSet* dados, QObject* parent = nullptr);

    void setDataSet(db::MemDataSet* dados);
    db::MemDataSet* dataSet() const { return dados_; }

    /// The columns shown, in this order. An empty list shows every field of
    /// the dataset, read-only, in field order. A named field that the
    /// dataset lacks gives an empty read-only column.
    void setColumns(std::vector<TDataSetColumn> colunas);
    /// Title of the field's column, whether the columns were listed or not.
    void setCaption(const QString& campo, const QString& titulo);
    void setEditable(const QString& campo, bool editavel);

    /// Column of a field, -1 when it is not shown.
    int columnOf(const QString& campo) const;
    QString fieldAt(int coluna) const;

    /// Re-reads rows and fields after the dataset was loaded or changed
    /// other than through this model. Keeps captions and editable marks.
    void refresh();
    /// Repaints one row that changed other than through this model.
    void rowChanged(int linha);

    /// The cell text of a value of 'campo': what the grid shows and what an
    /// editor starts from.
    static QString displayText(const db::Value& valor, const db::FieldDef& campo);
    /// Reads text typed by the operator as a value of 'campo' (empty text is
    /// null). Throws std::invalid_argument with a message for the operator.
    static db::Value parseText(const QString& texto, const db::FieldDef& campo);
    /// What SortRole gives for a value of 'campo'.
    static QVariant valorOrdenacao(const db::Value& valor, const db::FieldDef& campo);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    /// An edit was refused (text that is not a value of the field, or the
    /// dataset refused it); the cell keeps its value. A screen shows the
    /// message: exceptions cannot cross Qt's editing machinery.
    void editRejected(const QString& mensagem);

private:
    struct Coluna {
        QString campo;
        int indice = -1;  // field of the dataset, -1 when it has none by that name
    };
    struct Marca {
        QString titulo;
        bool editavel = false;
    };

    void resolverColunas();
    const db::FieldDef* definicao(int coluna) const;
    db::Value valorDeVariant(const QVariant& v, const db::FieldDef& campo) const;

    db::MemDataSet* dados_ = nullptr;
    std::vector<TDataSetColumn> escolhidas_;
    QHash<QString, Marca> marcas_;  // by case-folded field name
    std::vector<Coluna> colunas_;
};

/// Sets a table view up the way the screens' grids look and behave: the
/// model, whole-row selection, titles that sort on click (without sorting
/// now), columns that can be dragged to another place, compact rows.
void configurarGrade(QTableView& grade, TDataSetModel& modelo);
/// The same with a sort/filter proxy between the grid and the model: a
/// click on a title sorts the proxy (by SortRole), the dataset keeps the
/// order it was loaded in.
void configurarGrade(QTableView& grade, TDataSetModel& modelo, QSortFilterProxyModel& proxy);

}  // namespace nmp::ui
