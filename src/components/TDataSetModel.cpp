/*
 * Maps a MemDataSet onto a Qt table model. resolverColunas turns the chosen field list, or every
 * field, into colunas_, each entry holding a display name and a dataset field index; data, flags,
 * setData and sort all go through that index and definicao. Captions and editable marks live apart
 * in marcas_, keyed by case-folded field name, so they survive setColumns, refresh and setDataSet.
 * Values become text through displayText and come back through parseText or valorDeVariant;
 * setData writes via MemDataSet::setValue and turns exceptions into editRejected, while sort
 * reorders the dataset itself and re-points the views' persistent indexes.
 */
#include "components/TDataSetModel.h"

#include "database/MemDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTime>
#include <map>
#include <optional>
#include <stdexcept>

namespace nmp::ui {

namespace {

using db::FieldDef;
using db::FieldType;
using db::Value;

// Key for marcas_ and for field lookups: " Nome_Cli " and "NOME_CLI" give the same key.
QString chave(const QString& campo) { return campo.trimmed().toCaseFolded(); }

QString doisDigitos(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString textoData(const db::Date& d)
{
    // Day 5 and month 3 become "05" and "03"; the year is padded to four digits.
    return doisDigitos(d.day) + '/' + doisDigitos(d.month) + '/' + QStringLiteral("%1").arg(d.year, 4, 10, QLatin1Char('0'));
}

QString textoHora(const db::Time& t)
{
    return doisDigitos(t.hour) + ':' + doisDigitos(t.minute) + ':' + doisDigitos(t.second);
}

// Numeric types are right-aligned, both in the cells and in their titles.
bool numerico(FieldType t) { return t == FieldType::Integer || t == FieldType::Decimal || t == FieldType::Double; }

// The message names the field and repeats the text as typed; setData passes it on through
// editRejected.
[[noreturn]] void invalido(const QString& texto, const FieldDef& campo)
{
    throw std::invalid_argument("Valor inválido para o campo " + campo.name + ": " + texto.toStdString());
}

/// Operators type "1234,5" or "1.234,50"; a point alone is read as the
/// decimal point, as the numeric keypad gives it.
std::string numeroCanonico(QString t)
{
    // Traced: "1.234,50" loses its points and turns its comma into one, giving "1234.50"; "12.5"
    // has no comma and stays as is, so its point is the decimal point.
    t.remove(QLatin1Char(' '));
    if (t.contains(QLatin1Char(','))) {
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    return t.toStdString();
}

std::optional<QDate> lerData(const QString& t)
{
    // The padded form is tried first; the short form then also accepts a day or month typed with a
    // single digit.
    for (const char* formato : {"dd/MM/yyyy", "d/M/yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(formato));
        if (d.isValid()) return d;
    }
    return std::nullopt;
}

std::optional<QTime> lerHora(const QString& t)
{
    // Formats with seconds come first; a time typed without seconds reads as zero seconds.
    for (const char* formato : {"hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
        const QTime h = QTime::fromString(t, QLatin1String(formato));
        if (h.isValid()) return h;
    }
    return std::nullopt;
}

db::Date paraDate(const QDate& d) { return db::Date{d.year(), d.month(), d.day()}; }
db::Time paraTime(const QTime& h) { return db::Time{h.hour(), h.minute(), h.second(), h.msec() * 10}; }

}  // namespace

QVariant TDataSetModel::valorOrdenacao(const Value& v, const FieldDef& campo)
{
    // Null gives an invalid QVariant.
    if (v.isNull()) return {};
    if (v.is<std::int64_t>()) return QVariant::fromValue(qlonglong(v.asInt()));
    // Decimals sort as doubles, so values of different scales compare by value: 10,5 and 10,50
    // tie.
    if (v.is<double>() || v.is<db::Decimal>()) return v.asDouble();
    // A date alone also goes through asTimestamp, so date and timestamp cells both compare as
    // QDateTime.
    if (v.is<db::Timestamp>() || v.is<db::Date>()) {
        const db::Timestamp t = v.asTimestamp();
        return QDateTime(QDate(t.date.year, t.date.month, t.date.day),
                         QTime(t.time.hour, t.time.minute, t.time.second));
    }
    // Anything else (text, booleans, times, blobs) sorts by its cell text.
    return displayText(v, campo);
}

// --- Texts -------------------------------------------------------------------

QString TDataSetModel::displayText(const Value& valor, const FieldDef& campo)
{
    struct Visitante {
        const FieldDef& campo;
        QString operator()(std::monostate) const { return {}; }
        QString operator()(bool b) const { return b ? QStringLiteral("Sim") : QStringLiteral("Não"); }
        QString operator()(std::int64_t i) const { return QString::number(i); }
        QString operator()(double d) const
        {
            // With a scale of 2, 3.5 shows as "3,50"; without a scale the shortest form is used,
            // so 3.5 shows as "3,5".
            const QString t = campo.scale > 0 ? QString::number(d, 'f', campo.scale)
                                              : QString::number(d, 'f', QLocale::FloatingPointShortest);
            return QString(t).replace(QLatin1Char('.'), QLatin1Char(','));
        }
        QString operator()(const db::Decimal& d) const
        {
            // A field that declares its digits shows all of them ("10,50"),
            // whatever scale the value came with.
            const db::Decimal v = (campo.precision > 0 || campo.scale > 0) ? d.rescaled(campo.scale) : d;
            return QString::fromStdString(v.toString()).replace(QLatin1Char('.'), QLatin1Char(','));
        }
        QString operator()(const std::string& s) const { return QString::fromStdString(s); }
        QString operator()(const db::Bytes&) const { return QStringLiteral("(BLOB)"); }
        QString operator()(const db::Date& d) const { return textoData(d); }
        QString operator()(const db::Time& t) const { return textoHora(t); }
        QString operator()(const db::Timestamp& t) const { return textoData(t.date) + ' ' + textoHora(t.time); }
    };
    return std::visit(Visitante{campo}, valor.variant());
}

Value TDataSetModel::parseText(const QString& texto, const FieldDef& campo)
{
    // Only the trimmed text is checked and parsed; blank text gives null for every field type,
    // strings included.
    const QString t = texto.trimmed();
    if (t.isEmpty()) return Value();
    switch (campo.type) {
        case FieldType::String:
        case FieldType::Memo:
            // Strings keep the text as typed, surrounding spaces too.
            return Value(texto.toStdString());
        case FieldType::Integer: {
            bool ok = false;
            // Plain digits only: "1.000" is refused, not read as a thousand.
            const qlonglong n = t.toLongLong(&ok);
            if (!ok) invalido(texto, campo);
            return Value(static_cast<std::int64_t>(n));
        }
        case FieldType::Decimal: {
            auto d = db::Decimal::tryParse(numeroCanonico(t));
            if (!d) invalido(texto, campo);
            return Value(*d);
        }
        case FieldType::Double: {
            bool ok = false;
            const double d = QString::fromStdString(numeroCanonico(t)).toDouble(&ok);
            if (!ok) invalido(texto, campo);
            return Value(d);
        }
        case FieldType::Date: {
            auto d = lerData(t);
            if (!d) invalido(texto, campo);
            return Value(paraDate(*d));
        }
        case FieldType::Time: {
            auto h = lerHora(t);
            if (!h) invalido(texto, campo);
            return Value(paraTime(*h));
        }
        case FieldType::Timestamp: {
            const QStringList partes = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Date and time are split on spaces: a date alone means midnight, and more than two
            // parts is refused.
            auto d = partes.isEmpty() ? std::nullopt : lerData(partes.front());
            std::optional<QTime> h = QTime(0, 0);
            if (partes.size() == 2) h = lerHora(partes.back());
            if (!d || !h || partes.size() > 2) invalido(texto, campo);
            return Value(db::Timestamp{paraDate(*d), paraTime(*h)});
        }
        case FieldType::Boolean: {
            const QString u = t.toUpper();
            if (u == QStringLiteral("SIM") || u == QStringLiteral("S") || u == QStringLiteral("T") ||
                u == QStringLiteral("TRUE") || u == QStringLiteral("1"))
                return Value(true);
            if (u == QStringLiteral("NÃO") || u == QStringLiteral("NAO") || u == QStringLiteral("N") ||
                u == QStringLiteral("F") || u == QStringLiteral("FALSE") || u == QStringLiteral("0"))
                return Value(false);
            // invalido never returns, so this case does not fall through into the Blob one.
            invalido(texto, campo);
        }
        case FieldType::Blob:
            break;
    }
    // Reached only for Blob, whose cells flags never makes editable.
    throw std::invalid_argument("O campo " + campo.name + " não pode ser editado na grade");
}

// --- Structure ---------------------------------------------------------------

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

TDataSetModel::TDataSetModel(db::MemDataSet* dados, QObject* parent) : QAbstractTableModel(parent), dados_(dados)
{
    resolverColunas();
}

void TDataSetModel::setDataSet(db::MemDataSet* dados)
{
    // A reset, since the row count and the column count may both change.
    beginResetModel();
    dados_ = dados;
    resolverColunas();
    endResetModel();
}

void TDataSetModel::setColumns(std::vector<TDataSetColumn> colunas)
{
    beginResetModel();
    escolhidas_ = std::move(colunas);
    for (const TDataSetColumn& c : escolhidas_) {
        // Marks are merged, not replaced: an empty caption keeps a title set earlier by
        // setCaption, while the editable mark is always taken from the list.
        Marca& m = marcas_[chave(c.field)];
        if (!c.caption.isEmpty()) m.titulo = c.caption;
        m.editavel = c.editable;
    }
    resolverColunas();
    endResetModel();
}

void TDataSetModel::setCaption(const QString& campo, const QString& titulo)
{
    // The title is kept even for a field not shown now, so it applies once a later setColumns or
    // refresh shows that field.
    marcas_[chave(campo)].titulo = titulo;
    const int c = columnOf(campo);
    if (c >= 0) emit headerDataChanged(Qt::Horizontal, c, c);
}

void TDataSetModel::setEditable(const QString& campo, bool editavel)
{
    marcas_[chave(campo)].editavel = editavel;
    const int c = columnOf(campo);
    // Only repaints the column, since flags are read when an edit starts; with no rows nothing is
    // emitted.
    if (c >= 0 && rowCount() > 0) emit dataChanged(index(0, c), index(rowCount() - 1, c), {});
}

int TDataSetModel::columnOf(const QString& campo) const
{
    // Trimmed and case-insensitive on both sides, compared with the dataset's spelling of the
    // field.
    const QString k = chave(campo);
    for (std::size_t i = 0; i < colunas_.size(); ++i)
        if (chave(colunas_[i].campo) == k) return static_cast<int>(i);
    return -1;
}

QString TDataSetModel::fieldAt(int coluna) const
{
    if (coluna < 0 || coluna >= columnCount()) return {};
    return colunas_[static_cast<std::size_t>(coluna)].campo;
}

void TDataSetModel::refresh()
{
    beginResetModel();
    resolverColunas();
    endResetModel();
}

void TDataSetModel::rowChanged(int linha)
{
    // Out-of-range rows and a model with no columns emit nothing, so a call after rows were
    // deleted does no harm.
    if (linha < 0 || linha >= rowCount() || columnCount() == 0) return;
    emit dataChanged(index(linha, 0), index(linha, columnCount() - 1));
}

void TDataSetModel::resolverColunas()
{
    colunas_.clear();
    // No chosen list: every dataset field, in field order; with no dataset either, no columns at
    // all.
    if (escolhidas_.empty()) {
        if (!dados_) return;
        for (int f = 0; f < dados_->fieldCount(); ++f)
            colunas_.push_back(Coluna{QString::fromStdString(dados_->fields()[static_cast<std::size_t>(f)].name), f});
        return;
    }
    for (const TDataSetColumn& c : escolhidas_) {
        // With no dataset every chosen field still gets a column, with index -1, so the column
        // count does not depend on when the dataset arrives.
        const int f = dados_ ? dados_->fieldIndex(c.field.trimmed().toStdString()) : -1;
        // The dataset's spelling, so layout files do not depend on the screen's.
        colunas_.push_back(
            Coluna{f < 0 ? c.field.trimmed() : QString::fromStdString(dados_->fields()[static_cast<std::size_t>(f)].name), f});
    }
}

const FieldDef* TDataSetModel::definicao(int coluna) const
{
    // Null means an empty, read-only column: no dataset, a column out of range, or a field the
    // dataset lacks.
    if (!dados_ || coluna < 0 || coluna >= columnCount()) return nullptr;
    const int f = colunas_[static_cast<std::size_t>(coluna)].indice;
    return f < 0 ? nullptr : &dados_->fields()[static_cast<std::size_t>(f)];
}

// --- Model -------------------------------------------------------------------

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !dados_ ? 0 : dados_->rowCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(colunas_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    // The row check matters when the dataset shrank and refresh was not yet called.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FieldDef* def = definicao(index.column());
    if (!def) return {};
    switch (role) {
        case Qt::DisplayRole:
        // EditRole gives the same text as the cell, so an editor starts from what is shown;
        // setData relies on this to spot an edit that changed nothing.
        case Qt::EditRole: {
            const int f = colunas_[static_cast<std::size_t>(index.column())].indice;
            return displayText(dados_->value(index.row(), f), *def);
        }
        case SortRole: {
            const Value& v = dados_->value(index.row(), colunas_[static_cast<std::size_t>(index.column())].indice);
            return valorOrdenacao(v, *def);
        }
        case Qt::TextAlignmentRole:
            // Numeric fields align right and everything else left, both vertically centred.
            return QVariant::fromValue(Qt::Alignment(
                (numerico(def->type) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
        default:
            return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString& campo = colunas_[static_cast<std::size_t>(section)].campo;
    // The dataset's spelling of the field, whatever the caption; column layout files key on it.
    if (role == FieldNameRole) return campo;
    // A click on another column's title sorts it ascending, whatever the
    // direction of the column sorted before.
    if (role == Qt::InitialSortOrderRole) return QVariant::fromValue(static_cast<int>(Qt::AscendingOrder));
    if (role == Qt::TextAlignmentRole) {
        // Over a column of numbers the title lines up with them.
        const FieldDef* def = definicao(section);
        if (def && numerico(def->type)) return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    if (role == Qt::DisplayRole) {
        // A field with no title set shows its name.
        const QString titulo = marcas_.value(chave(campo)).titulo;
        return titulo.isEmpty() ? campo : titulo;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const FieldDef* def = definicao(index.column());
    // Editable only when all four hold: the field exists, the dataset does not mark it read-only,
    // it is not a blob, and the screen marked it editable.
    if (def && !def->readOnly && def->type != FieldType::Blob &&
        marcas_.value(chave(colunas_[static_cast<std::size_t>(index.column())].campo)).editavel)
        f |= Qt::ItemIsEditable;
    return f;
}

Value TDataSetModel::valorDeVariant(const QVariant& v, const FieldDef& campo) const
{
    // Typed editors (date, time, check box, spin box) hand over typed values, which are stored as
    // they are; any other type, text included, goes through parseText.
    switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate().isValid() ? Value(paraDate(v.toDate())) : Value();
        case QMetaType::QTime:
            return v.toTime().isValid() ? Value(paraTime(v.toTime())) : Value();
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            return dt.isValid() ? Value(db::Timestamp{paraDate(dt.date()), paraTime(dt.time())}) : Value();
        }
        case QMetaType::Bool:
            return Value(v.toBool());
        case QMetaType::Int:
        case QMetaType::LongLong:
            return Value(static_cast<std::int64_t>(v.toLongLong()));
        case QMetaType::Double:
            return Value(v.toDouble());
        default:
            // A null of any unlisted type gives a null value.
            if (v.isNull()) return Value();
            return parseText(v.toString(), campo);
    }
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    // definicao cannot be null here, because flags grants ItemIsEditable only when the column has
    // a field definition.
    const FieldDef& def = *definicao(index.column());
    const int f = colunas_[static_cast<std::size_t>(index.column())].indice;
    // An editor closed without a change hands its text back; what the text
    // cannot hold (seconds' fractions, a decimal's own scale) must survive.
    if (value.typeId() == QMetaType::QString && value.toString() == displayText(dados_->value(index.row(), f), def))
        return true;
    // Parse errors and the dataset's own refusals land in the same handler; dataChanged is emitted
    // only after a value was stored.
    try {
        dados_->setValue(index.row(), f, valorDeVariant(value, def));
    } catch (const std::exception& e) {
        emit editRejected(QString::fromStdString(e.what()));
        return false;
    }
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void TDataSetModel::sort(int column, Qt::SortOrder order)
{
    const FieldDef* def = definicao(column);
    // No dataset or an unresolved field leaves nothing to sort by, and no layout signals are sent.
    if (!def) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // The dataset does not say where each row went; the rows that views
    // hold on to (current row, selection, open editor) are found again by
    // their values. The sort is stable, so equal rows keep their order and
    // taking the first unclaimed match maps each to its own place.
    const QModelIndexList antes = persistentIndexList();
    // One snapshot of every field per distinct row, however many persistent indexes sit on that
    // row.
    std::map<int, std::vector<Value>> guardadas;
    for (const QModelIndex& i : antes) {
        if (guardadas.count(i.row())) continue;
        std::vector<Value> valores;
        for (int f = 0; f < dados_->fieldCount(); ++f) valores.push_back(dados_->value(i.row(), f));
        guardadas.emplace(i.row(), std::move(valores));
    }

    // The sort runs on the dataset itself, by the field's name, descending when asked.
    dados_->sortBy({{def->name, order == Qt::DescendingOrder}});

    std::map<int, int> destino;
    // Marks rows already matched, so two identical held rows map to two different places.
    std::vector<bool> tomada(static_cast<std::size_t>(dados_->rowCount()), false);
    for (const auto& [linha, valores] : guardadas) {
        // Scans all rows for each held row, comparing every field, and stops at the first
        // unclaimed match.
        for (int r = 0; r < dados_->rowCount(); ++r) {
            if (tomada[static_cast<std::size_t>(r)]) continue;
            bool igual = true;
            for (int f = 0; f < dados_->fieldCount() && igual; ++f)
                igual = dados_->value(r, f) == valores[static_cast<std::size_t>(f)];
            if (igual) {
                tomada[static_cast<std::size_t>(r)] = true;
                destino[linha] = r;
                break;
            }
        }
    }
    QModelIndexList depois;
    for (const QModelIndex& i : antes) {
        auto it = destino.find(i.row());
        // A row found nowhere gets an invalid index, so the view drops it instead of pointing at a
        // wrong row.
        depois << (it == destino.end() ? QModelIndex() : index(it->second, i.column()));
    }
    // Each old index maps to the new one at the same position in the list, which is the pairing
    // changePersistentIndexList expects.
    changePersistentIndexList(antes, depois);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// --- Grid --------------------------------------------------------------------

void configurarGrade(QTableView& grade, TDataSetModel& modelo, QSortFilterProxyModel& proxy)
{
    // The grid is set up on the model first and then switched to the proxy, so clicks on titles
    // sort the proxy and the dataset keeps its order.
    proxy.setSourceModel(&modelo);
    proxy.setSortRole(TDataSetModel::SortRole);
    // Text values sort by locale rules and ignore case, while numbers and dates compare as such
    // through SortRole.
    proxy.setSortLocaleAware(true);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    configurarGrade(grade, modelo);
    grade.setModel(&proxy);
}

void configurarGrade(QTableView& grade, TDataSetModel& modelo)
{
    grade.setModel(&modelo);
    // Whole rows are selected, several at once with Ctrl or Shift.
    grade.setSelectionBehavior(QAbstractItemView::SelectRows);
    grade.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grade.setAlternatingRowColors(true);
    // Typing into a cell starts editing it, besides a double-click and the edit key.
    grade.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    grade.setWordWrap(false);
    QHeaderView* titulos = grade.horizontalHeader();
    // Turning sorting on sorts at once by the indicated column; rows stay in
    // the order they were loaded until the operator clicks a title.
    titulos->setSortIndicator(-1, Qt::AscendingOrder);
    grade.setSortingEnabled(true);
    titulos->setSectionsMovable(true);
    titulos->setHighlightSections(false);
    titulos->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QHeaderView* linhas = grade.verticalHeader();
    linhas->setVisible(false);
    linhas->setDefaultSectionSize(grade.fontMetrics().height() + 6);
}

}  // namespace nmp::ui
