#pragma once
// What the ERP side and the order screens need to know of a marketplace, as
// a plain value: the Portuguese texts of its order statuses, label states,
// logistic states and cancellation reasons, the choices of the orders
// screen's filters, the statuses each per-order operation selects, the label
// types "Atualizar Rastreio" takes, the operations it offers, where its
// carriers come from and whether the operator types the tracking code of an
// order the seller ships. Each marketplace's adapter fills one
// (engine::TAdaptadorMarketplace::Tracos); the code here reads it instead of
// asking which marketplace it is. A marketplace without an adapter has the
// empty value: no texts, no operations, every label type.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace nmp::orders {

/// Code -> Portuguese text, in the order looked up.
using TTextos = std::vector<std::pair<std::string, std::string>>;

/// A choice of a filter list: the text shown and the value searched.
struct TOpcaoFiltro {
    std::string texto;
    std::string valor;
};

/// The marketplace statuses (STATUS_ECOMMERCE_PE) a per-order operation
/// selects: only those listed, or every status but those listed.
struct TSelecaoStatus {
    std::vector<std::string> status;
    bool somente = false;
    /// The stored status is compared in capitals.
    bool emMaiusculas = false;
};

struct TTracosMarketplace {
    /// The marketplace's name as the operator knows it.
    std::string nome;
    /// Texts of the order statuses, compared exactly, then those compared
    /// in capitals. A status in neither has no text.
    TTextos textosStatus;
    TTextos textosStatusMaiusculas;
    /// "Status Ecom." of the orders screen, without "Todos".
    std::vector<TOpcaoFiltro> opcoesStatus;

    /// The label state of an order whose label is ready (it reads "Pronto"
    /// when stored, "Baixar" when still to fetch); empty when none is.
    std::string etiquetaPronta;
    /// Texts of the other label states (ETIQ_STATUS_PE).
    TTextos textosEtiqueta;
    /// The label types "Atualizar Rastreio" takes; empty: any.
    std::vector<std::string> tiposEtiquetaRastreio;

    /// Logistic states (LOGISTIC_STATUS_PE) and cancellation reasons
    /// (MOTIVO_CANCELAMENTO_PE): their texts, in the order of "Status
    /// Logistica" for the states.
    TTextos textosLogistica;
    TTextos textosMotivoCancelamento;

    /// Per operation, the statuses its selection takes; an operation not
    /// listed takes every status.
    std::vector<std::pair<std::string, TSelecaoStatus>> statusPorOperacao;
    /// The marketplace's own label states that end "Atualizar Rastreio" for
    /// an order, which it also leaves once the label is stored. Empty: the
    /// ERP's label states decide (CANT_PRINT, CLEARED, a READY label stored).
    std::vector<std::string> etiquetasSemRastreio;
    /// "Atualizar Rastreio" works on orders whose invoice went to the
    /// marketplace: the screen presets "NFe Enviada" to "Sim".
    bool rastreioAposNFe = false;

    /// The per-order operations it offers (names of the engine's list,
    /// orders::TServicoPedidos::operacoes).
    std::vector<std::string> operacoes;
    /// It hands out the invoice data of orders invoiced on its side
    /// ("Importar Dados NFe").
    bool importaDadosNFe = false;

    /// The carriers of an order come from the profile's warehouses
    /// (E_ARMAZEM...) instead of its logistics channels (E_CANAL_TRANSPORTE).
    bool transportadorasDosArmazens = false;
    /// An order the seller ships himself (PRIM_COD_CLASS_DEST_PE "SELLER")
    /// takes its tracking code and carrier from the operator.
    bool vendedorInformaRastreio = false;

    /// The same selection of statuses for several operations.
    void selecionar(std::initializer_list<const char*> operacoesSelecao, const TSelecaoStatus& s)
    {
        for (const char* op : operacoesSelecao) statusPorOperacao.emplace_back(op, s);
    }
    /// The selection of an operation; nullptr when it takes every status.
    const TSelecaoStatus* selecao(const std::string& operacao) const
    {
        for (const auto& [op, s] : statusPorOperacao)
            if (op == operacao) return &s;
        return nullptr;
    }
};

/// The label states the ERP side keeps for the marketplaces that hand
/// labels out in steps (NEW, PROCESSING, ...), with their texts; the same
/// states the orders screen's "Status Etiqueta" searches.
const TTextos& TextosEtiquetaERP();

}  // namespace nmp::orders
