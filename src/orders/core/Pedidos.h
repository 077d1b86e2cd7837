#pragma once
// The orders' part of the data module: the list of the orders the last
// download found, the staged rows opened for the writing phase, staging of
// new orders, the mark of the order download and the selection SQL of the
// per-order operations.
//
// Lifetime: a TdmPedidos works on one TdmPrinc (so on that thread's
// attachment) and must not outlive it; like the data module it is used by
// one thread at a time. Staging is safe against other attachments doing the
// same at the same moment (another workstation, another thread): an order is
// staged once per profile and number, whoever comes second finds it staged.

#include "database/DPrinc.h"
#include "database/MemDataSet.h"
#include "orders/core/TracosMarketplace.h"
#include "platform/Values.h"

#include "platform/Json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace nmp::orders {

/// Characters of an order number (E_PEDIDOS.NUM_PEDIDO_PE).
constexpr std::size_t kTamNumPedido = 50;

/// A staged order (E_PEDIDOS) as the download writes it. Unset optionals
/// stay null in the row.
struct TEPedido {
    std::int32_t Integracao = 0;
    std::int32_t Perfil = 0;
    std::string Numero;
    std::optional<db::Timestamp> DataEmissao, EnviarAte, EnviarAPartir;
    std::optional<std::string> StatusECommerce;
    std::optional<std::string> ConteudoOrig;
    std::optional<std::string> CnpjCpf, Nome, Email;
    db::Decimal ValorTotal, ValorReceber, ValorDescto, CustoEntrega;
    std::optional<db::Decimal> ValorTarifa;
    std::string EtiqStatus = "NEW";
    std::optional<std::string> TrackingNumber, PrimCodClassDest, SegCodClassDest;
    /// Writes the audit entry of the new row (key profile|number, "INSERIDO")
    /// in the staging transaction, so that it exists exactly when the row does.
    bool Auditar = false;
};

/// A staged item (E_PEDIDOS_ITENS): "A" valid, "I" with no ERP stock item
/// (SITUACAO_PI says why).
struct TEPedidoItem {
    std::string CodProduto;
    std::optional<std::string> Sku, CodVariacao, ItemId;
    db::Decimal Qtde, Preco, PrecoOriginal;
    std::string Status = "A";
    std::optional<std::string> Situacao;
};

/// How a staged order was paid (E_PEDIDOS_INFO_PAGAMENTO).
struct TEPedidoPagtoInfo {
    std::string Metodo, DocumentoProcessador, Bandeira, IdTransacao;
};

class TdmPedidos {
public:
    explicit TdmPedidos(db::TdmPrinc& dm);

    /// One row per order the last download found (column NUMERO).
    db::MemDataSet cdsPedidosECommerce;
    /// The numbers staged by this object since the list was last emptied,
    /// in staging order: what the download added, as opposed to what it met.
    std::vector<std::string> PedidosIncluidos;
    /// The orders the last download found but could not stage (a number
    /// longer than its column), each with the operator's text: failed orders
    /// of the run, though they have no staged row.
    std::vector<std::string> PedidosRecusados;
    /// Whole staged rows opened by AbrirEPedido, or by AbrirTrechoEPedidos
    /// a stretch of the writing phase at a time; the writers work on its rows.
    db::MemDataSet fdQryEPed;
    /// The orders the writing phase takes (AbrirEPedidos), one small row
    /// each: ID_PE, NUM_PEDIDO_PE, NUM_PEDVENDA_PE and, once the
    /// writing phase reached it, the outcome (RESULTADO). What a run keeps
    /// of every order, so ten thousand of them fit in little memory.
    db::MemDataSet PedidosGravacao;

    /// Empties cdsPedidosECommerce, PedidosIncluidos and PedidosRecusados
    /// (start of a download).
    void LimparPedidosECommerce();
    /// Lists a number found by the download; a number already listed is not
    /// listed twice.
    void AddPedidoECommerce(const std::string& NumPedido);

    /// Opens fdQryEPed on the profile's row of that number; false when none.
    bool AbrirEPedido(const std::string& pNumPed, std::int32_t pPerfil);
    /// Opens PedidosGravacao on the orders the writing phase takes: with
    /// 'apenasBaixados' (SkyHub) the profile's rows listed in
    /// cdsPedidosECommerce (none when the list is empty), otherwise every
    /// pending row of the profile. fdQryEPed is emptied.
    void AbrirEPedidos(bool apenasBaixados, std::int32_t pPerfil);
    /// Opens fdQryEPed on the whole rows of these ID_PE, in staging order.
    void AbrirTrechoEPedidos(const std::vector<std::int64_t>& ids);
    /// Whether there is something to write: orders listed, or a pending row.
    bool ExistePedidoImportacao(std::int32_t PerfilIntegracao);
    bool PedidoJaProcessado(const std::string& pNumPed, std::int32_t pIntegracao, std::int32_t pPerfil);
    /// ID_PE of the profile's row of that number.
    std::optional<std::int64_t> IdEPedido(const std::string& pNumPed, std::int32_t pPerfil);

    /// A staged order delivered again after a change: its marketplace
    /// status (when given) and original content become the new ones.
    void RenovarEPedido(std::int64_t idEPedido, const TEPedido& pedido);

    /// Adds a marketplace order to a staged row (E_PEDIDOS_ORDERS) unless
    /// the pair is there; true when it was added.
    bool AddEPedidoOrders(std::int64_t IdEPedido, const std::string& IdOrder);

    /// Stages an order with its items and its marketplace orders in one
    /// transaction. Returns the new ID_PE, or nullopt when the profile
    /// already had that number staged (also when another attachment staged
    /// it a moment earlier). Descriptive texts longer than their columns
    /// are cut; the number is not.
    std::optional<std::int64_t> IncluirEPedido(const TEPedido& pedido, const std::vector<TEPedidoItem>& itens = {},
                                               const std::vector<std::string>& orders = {});
    /// Stages a page of orders (without items) in one transaction, those the
    /// profile does not have yet; returns how many were new. A download
    /// stages each page it read whole this way: one commit per page.
    std::size_t IncluirEPedidos(const std::vector<TEPedido>& pedidos);

    // ---- The writing phase's changes to a staged order. All run in the
    // writer's transaction: an order's staging rows change together with
    // its ERP order, or not at all.
    /// The staged items of an order in the order they were written.
    std::vector<db::Row> AbrirEPedidosItens(db::Transaction& tr, std::int64_t idEPedido);
    /// Makes the order's staged items these, in place: an item keeps the row
    /// (ID_PI) of the same marketplace item, or of one the order no longer
    /// has; only what is left over is inserted or deleted, and a row an ERP
    /// line is linked to (E_PEDIDOS_ITENS_ITENSPV) is never deleted. Returns
    /// the ID_PI of each item, in the order given.
    std::vector<std::int64_t> GravarEPedidosItens(db::Transaction& tr, std::int64_t idEPedido,
                                                  const std::vector<TEPedidoItem>& itens);
    /// Returns the new ID_PI.
    std::int64_t IncluirEPedidoItem(db::Transaction& tr, std::int64_t idEPedido, const TEPedidoItem& item);
    /// Marks a staged item as one no ERP stock item matches ("I", "SKU INVALIDO").
    void MarcarItemInvalido(db::Transaction& tr, std::int64_t idItem);
    void ExcluirEPedidosPagtoInfo(db::Transaction& tr, std::int64_t idEPedido);
    void IncluirEPedidoPagtoInfo(db::Transaction& tr, std::int64_t idEPedido, const TEPedidoPagtoInfo& info);
    void AtualizaStatusPedidoEcommerce(db::Transaction& tr, std::int32_t pPerfil, const std::string& pPedido,
                                       const std::string& pStatus);
    /// Writes the columns the writers maintain (status, content, customer,
    /// package and shipping type,
    /// values, dates, cancellation reason, ERP order) from a row of
    /// fdQryEPed, located by its ID_PE. Texts longer than their columns are cut.
    void GravarEPedido(db::Transaction& tr, int row);
    /// Claims the staged row for the transaction (a row lock another writer
    /// waits on, then fails with a conflict) and reads its committed ERP
    /// order state (NUM_PEDVENDA_PE; null while pending). nullopt when the
    /// row is gone.
    std::optional<db::Value> ReivindicarEPedido(db::Transaction& tr, std::int64_t idEPedido);

    /// Writes the profile's order mark (DTALTER_PEDVENDA_PI) and commits.
    void AtualizarDataPedidos(std::int32_t pPerfil, const db::Timestamp& data);

    /// The ERP order already holding this marketplace order, or empty.
    std::string VerificaDuplicidade(const std::string& pNumPedido, std::int32_t pPerfilIntegracao);
    /// The same inside the caller's transaction (an order being written).
    std::string VerificaDuplicidade(db::Transaction& tr, const std::string& pNumPedido,
                                    std::int32_t pPerfilIntegracao);

    /// The selection SQL of a per-order operation, as lines: the base select
    /// of the profile's staged orders, then the lines of the operation with
    /// the statuses the marketplace lets it take. An unknown operation gives
    /// the base select only.
    static std::vector<std::string> SQLPedidos(const std::string& pOperacao, std::int32_t pPerfil,
                                               const TTracosMarketplace& pTracos);

private:
    std::optional<std::int64_t> incluir(db::Transaction& tr, const TEPedido& p, const std::vector<TEPedidoItem>& itens,
                                        const std::vector<std::string>& orders);

    db::TdmPrinc* dm_;
    // The numbers of cdsPedidosECommerce, so that a download of many
    // thousand orders finds a repeated number without walking the list.
    std::unordered_set<std::string> numerosListados_;
};

/// Whether a failure was another attachment's work on the same rows (a
/// lock conflict, deadlock, update conflict or unique key): the step is
/// tried again, not reported.
bool conflitoConcorrente(const db::DbError& e);
bool conflitoConcorrente(const std::exception& e);

/// Index of the in-memory RESULTADO text of a selection (the outcome of each
/// row in the last run of an operation), added when the dataset has none.
int CampoResultado(db::MemDataSet& ds);

// Reading rules of the marketplace replies (shared by every reader).
using Json = nlohmann::ordered_json;
using nmp::dataJson;
using nmp::numeroJson;
using nmp::textoJson;
using nmp::valorJson;

}  // namespace nmp::orders
