/*
 * Sets up the orders grid's fixed columns once, in the constructor, and answers each data request
 * from the current row of the row set. The background for every cell comes from the row's import
 * result, internal order number and marketplace status. Columns ending in _DESC, plus NFE and
 * NF_ENVIADA_PE, are computed through calculado(), which fetches the row's marketplace traits from
 * the injected function on each call. Money and date columns get Brazilian display formats. Every
 * other request falls through to TDataSetModel.
 */
#include "orders/ui/ModeloPedidos.h"

#include "database/MemDataSet.h"
#include "orders/core/ExibicaoPedidos.h"

#include <QBrush>
#include <QLocale>

namespace nmp::ui {

namespace {

// Money columns are shown with two decimals in the pt-BR locale. They are matched against the
// upper-cased field name, so entries here must be upper case.
const QStringList kMoedas = {"VALOR_TOTAL_PEDIDO_PE", "VALOR_DESCTO_PE", "VR_CUSTO_ENTREGA_PE",
                             "VALOR_TARIFA_ECOMMERCE_PE", "VALOR_RECEBER_PEDIDO_PE"};
// Date columns are shown as dd/mm/yyyy from the value's date part only; any time part of the value
// is not shown.
const QStringList kDatas = {"DATA_SINC_PE", "DATA_EMISSAO_PE", "ENVIAR_ATE_PE", "ENVIAR_APARTIR_PE"};

std::vector<TDataSetColumn> colunas()
{
    // Field and title pairs in display order. The computed names listed here (the _DESC ones, NFE)
    // are answered by data() rather than read as plain fields.
    const std::vector<std::pair<const char*, const char*>> c = {
        {"ID_PE", "ID"},
        {"ID_INTEGRACAO_PE", "Id. Integracao"},
        {"NUM_PEDIDO_PE", "Núm. Pedido"},
        {"DATA_SINC_PE", "Data Sinc."},
        {"DATA_EMISSAO_PE", "Data Emissão"},
        {"CNPJ_CPF_CLI_PE", "CNPJ/CPF"},
        {"NOME_CLI_PE", "Nome Cliente"},
        {"EMAIL_CLI_PE", "Email Cliente"},
        {"COD_CLI_PE", "Cód. Cliente Interno"},
        {"VALOR_TOTAL_PEDIDO_PE", "Vr. Total "},
        {"VALOR_DESCTO_PE", "Valor Desconto"},
        {"VR_CUSTO_ENTREGA_PE", "Vr. Custo Entrega"},
        {"VALOR_TARIFA_ECOMMERCE_PE", "Vr. Tarifa Ecommerce"},
        {"VALOR_RECEBER_PEDIDO_PE", "Vr. Receber "},
        {"NUM_PEDVENDA_PE", "Núm. Pedido Interno"},
        {"PLP_NUMBER_PE", "PLP"},
        {"TRACKING_NUMBER_PE", "Rastreio"},
        {"STATUS_ECOMMERCE_DESC", "Status ECommerce"},
        {"SIT_KVR", "Situação KVR"},
        {"NF_ENVIADA_PE", "NFe Enviada"},
        {"NFE", "Nota Fiscal"},
        {"CHAVE_NFE_PE", "Chave NFe"},
        {"ETIQ_STATUS_DESC", "Status Etiq."},
        {"ETIQ_TIPO_DESC", "Tipo Etiq."},
        {"ENVIAR_APARTIR_PE", "Enviar a partir de"},
        {"ENVIAR_ATE_PE", "Enviar Até"},
        {"LOGISTIC_STATUS_DESC", "Status Logística"},
        {"RESULTADO", "Resultado Importação"},
    };
    std::vector<TDataSetColumn> r;
    // Every column gets the same third member, false.
    for (const auto& [campo, titulo] : c) r.push_back({campo, titulo, false});
    return r;
}

}  // namespace

TModeloPedidos::TModeloPedidos(QObject* parent) : TDataSetModel(parent) { setColumns(colunas()); }

QString TModeloPedidos::texto(int linha, const char* campo) const
{
    // A field the row set lacks reads as empty text, so a computed column with a missing input
    // shows its empty-input wording instead of failing.
    const int f = dataSet()->fieldIndex(campo);
    return f < 0 ? QString() : QString::fromStdString(dataSet()->value(linha, f).asString());
}

QString TModeloPedidos::calculado(int linha, const QString& campo) const
{
    auto s = [&](const char* c) { return texto(linha, c).toStdString(); };
    static const orders::TTracosMarketplace nenhum;
    // With no traits function set, a static default traits object stands in; it is static so the
    // reference stays valid after the call. An integrator code that is not numeric converts to 0.
    const orders::TTracosMarketplace& tracos = tracos_ ? tracos_(texto(linha, "ID_INTEGRACAO_PE").toInt()) : nenhum;
    std::string r;
    if (campo == "STATUS_ECOMMERCE_DESC") {
        r = orders::StatusECommerceBR(s("STATUS_ECOMMERCE_PE"), tracos);
    } else if (campo == "ETIQ_STATUS_DESC") {
        const int f = dataSet()->fieldIndex("ETIQ_CONTEUDO_PE");
        // A label counts as recorded only when ETIQ_CONTEUDO_PE exists, is not null and its text
        // is not empty.
        const bool gravada = f >= 0 && !dataSet()->value(linha, f).isNull() &&
                             !dataSet()->value(linha, f).asString().empty();
        r = orders::EtiqStatusDesc(tracos, s("ETIQ_STATUS_PE"), gravada);
    } else if (campo == "ETIQ_TIPO_DESC") {
        r = orders::EtiqTipoDesc(s("ETIQ_TIPO_PE"));
    } else if (campo == "LOGISTIC_STATUS_DESC") {
        r = orders::LogisticStatusDesc(tracos, s("LOGISTIC_STATUS_PE"));
    } else if (campo == "MOTIVO_CANCELAMENTO_DESC") {
        r = orders::MotivoCancelamentoDesc(tracos, s("MOTIVO_CANCELAMENTO_PE"));
    } else if (campo == "NFE") {
        r = orders::NotaFiscalExibida(s("CHAVE_NFE_PE"), s("NFE"));
    } else if (campo == "NF_ENVIADA_PE") {
        // Only an exact "S" gives "Sim"; empty, lower-case "s" or any other value gives "Não".
        r = s("NF_ENVIADA_PE") == "S" ? "Sim" : "Não";
    } else {
        // A field with no computed text yields an invalid QVariant rather than an empty string.
        return {};
    }
    return QString::fromStdString(r);
}

QVariant TModeloPedidos::data(const QModelIndex& index, int role) const
{
    // Guards against a missing row set or a row past the end, which can happen while the set is
    // being replaced.
    if (!index.isValid() || !dataSet() || index.row() >= rowCount()) return {};
    // Upper-casing makes the lookups in kMoedas, kDatas and the computed names match whatever case
    // the column was declared in.
    const QString campo = fieldAt(index.column()).toUpper();
    const int linha = index.row();
    // The colour depends only on the row, so every cell of an error row shares it; any other
    // classification gives no brush and the view's default.
    if (role == Qt::BackgroundRole) {
        switch (orders::CorPedido(texto(linha, "RESULTADO").toStdString(), texto(linha, "NUM_PEDVENDA_PE").toStdString(),
                                  texto(linha, "STATUS_ECOMMERCE_PE").toStdString())) {
            case orders::TCorPedido::Erro: return QBrush(corErro());
            case orders::TCorPedido::Completo: return QBrush(corCompleto());
            default: return {};
        }
    }
    if (role == Qt::ToolTipRole && campo == "RESULTADO") return texto(linha, "RESULTADO");
    // Computed texts answer both display and SortRole, so sorting goes by the words shown rather
    // than the stored codes.
    const bool textoCalculado = campo.endsWith("_DESC") || campo == "NFE" || campo == "NF_ENVIADA_PE";
    if (textoCalculado && (role == Qt::DisplayRole || role == SortRole)) return calculado(linha, campo);
    const int f = dataSet()->fieldIndex(campo.toStdString());
    if (f >= 0 && role == Qt::DisplayRole) {
        const db::Value& v = dataSet()->value(linha, f);
        if (v.isNull()) return QString();
        // Group and decimal separators follow the Brazilian locale, so 1234.5 shows as "1.234,50".
        if (kMoedas.contains(campo)) return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v.asDouble(), 'f', 2);
        if (kDatas.contains(campo)) {
            const db::Date d = v.asDate();
            // Each part is zero-padded: day 5 and month 3 give "05/03/" followed by the year
            // padded to four digits.
            return QStringLiteral("%1/%2/%3")
                .arg(d.day, 2, 10, QLatin1Char('0'))
                .arg(d.month, 2, 10, QLatin1Char('0'))
                .arg(d.year, 4, 10, QLatin1Char('0'));
        }
    }
    // Other roles, other fields and fields absent from the row set (f < 0) get the base model's
    // answer.
    return TDataSetModel::data(index, role);
}

}  // namespace nmp::ui
