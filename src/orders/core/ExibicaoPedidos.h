#pragma once
// How the staged orders read on the orders screen and on the returns screen:
// the Portuguese texts of marketplace states, label states and types,
// logistic states and cancellation reasons (the marketplace's words come
// from its traits, TracosMarketplace.h), the invoice number inside an
// access key, and when a row is painted as an error. Also the choices of
// the orders screen's filters and what each operation presets.
// Plain functions of values: no database, no widgets.

#include "orders/core/TracosMarketplace.h"

#include <string>
#include <vector>

namespace nmp::orders {

/// A marketplace order status as Portuguese text; empty when unknown.
std::string StatusECommerceBR(const std::string& pStatus, const TTracosMarketplace& tracos);

/// "ZPL", "ZPL com Itens", "PDF"; empty for other label types.
std::string EtiqTipoDesc(const std::string& tipo);
/// The label state of a row as the marketplace names it; empty when it
/// names none. A ready label reads "Pronto" when stored, "Baixar" when
/// still to fetch.
std::string EtiqStatusDesc(const TTracosMarketplace& tracos, const std::string& status, bool etiquetaGravada);
/// The marketplace's logistic state as text (empty when unknown).
std::string LogisticStatusDesc(const TTracosMarketplace& tracos, const std::string& codigo);
/// The marketplace's cancellation reason as text (empty when unknown).
std::string MotivoCancelamentoDesc(const TTracosMarketplace& tracos, const std::string& motivo);
/// What "Nota Fiscal" shows: the invoice number inside a 44-digit access
/// key (its characters 26 to 34) when there is a key, else the ERP's number.
std::string NotaFiscalExibida(const std::string& chaveNFe, const std::string& nfe);

/// Whether an operation's outcome text says it went well.
bool ResultadoDeSucesso(const std::string& resultado);

enum class TCorPedido { Normal, Erro, Completo };
/// The background of a row of the orders grid: an outcome that is no
/// success, or an order not written for a reason ("CANCELADO", "FULL",
/// "SKUINV"), is an error unless the marketplace completed it; a cancelled
/// order is always one.
TCorPedido CorPedido(const std::string& resultado, const std::string& numPedVenda, const std::string& statusEcommerce);

/// "Status Ecom." of a marketplace, without "Todos".
const std::vector<TOpcaoFiltro>& OpcoesStatusEcom(const TTracosMarketplace& tracos);
/// "Status Logistica": "Todos" ("*") and the marketplace's logistic states.
std::vector<TOpcaoFiltro> OpcoesStatusLogistica(const TTracosMarketplace& tracos);
/// "Situação KVR": "Todos" ("*") and the ERP's order situations.
const std::vector<TOpcaoFiltro>& OpcoesSituacaoKVR();
/// "Tipo Etiqueta": "Todos" ("*"), "PDF", "ZPL", "ZPL com Itens".
const std::vector<TOpcaoFiltro>& OpcoesTipoEtiqueta();
/// "Status Etiqueta": "Todos" and the label states the search knows.
const std::vector<std::string>& OpcoesStatusEtiqueta();
/// "NFe Enviada": "Todos", "Sim", "Não".
const std::vector<std::string>& OpcoesNFeEnviada();

inline const std::string kFiltrarPedidos = "Filtrar Pedidos";

/// The filters an operation presets when it is chosen.
struct TPresetOperacao {
    std::string nfeEnviada;   // "Todos", "Sim" or "Não"
    std::string situacaoKVR;  // value of OpcoesSituacaoKVR()
    bool nfeEnviadaHabilitado = false;
    bool executarHabilitado = false;
};
TPresetOperacao PresetOperacao(const std::string& operacao, const TTracosMarketplace& tracos);

/// Whether the profile's label type suits "Atualizar Rastreio" on its
/// marketplace (one that lists no types takes any). Other operations: true.
bool TipoEtiquetaAceito(const std::string& operacao, const TTracosMarketplace& tracos, const std::string& tipoEtiqueta);

}  // namespace nmp::orders
