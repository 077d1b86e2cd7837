#pragma once
// The ERP side of the per-order fulfilment operations (invoice data,
// tracking, scheduling, labels) that every marketplace shares: the staged
// rows an operation walks, where each row's outcome goes, the writing of
// the row's columns, the claim that makes a request to the marketplace
// happen once when two runs work on the same orders, the ERP cancellation
// of an order the marketplace cancelled before it was invoiced, and the
// labels kept in the row.
//
// Lifetime: a TPedidosPosVenda works on the caller's row set and data
// module (so on that thread's attachment) for one operation; both must
// outlive it. One thread at a time.

#include "database/DPrinc.h"
#include "database/MemDataSet.h"
#include "fulfilment/core/NotaFiscal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nmp::orders {
class TdmPedidos;
}

namespace nmp::fulfilment {

/// A row another run holds (another workstation, the background
/// synchronisation): this run leaves it alone.
inline const std::string kEmProcessamento = "Pedido em processamento por outra estação.";

/// Whether an outcome text tells of a failure the operator must look at
/// (an error, a request refused, a file missing), as opposed to a success or
/// a state of the order (cancelled, already shipped, in another run's hands).
bool ResultadoDeFalha(const std::string& resultado);

using TColunas = std::vector<std::pair<std::string, db::Value>>;

class TReivindicacao;

class TPedidosPosVenda {
public:
    /// 'thread': the background synchronisation's run, whose outcomes are
    /// lines of "ThreadLog.log"; otherwise each row's in-memory RESULTADO.
    TPedidosPosVenda(db::TdmPrinc& dm, db::MemDataSet& linhas, bool thread);

    db::TdmPrinc& dm() const { return *dm_; }
    db::MemDataSet& Linhas() const { return *linhas_; }
    bool Thread() const { return thread_; }
    int Quantidade() const { return linhas_->rowCount(); }

    std::string Texto(int row, const char* campo) const;
    std::string Numero(int row) const { return Texto(row, "NUM_PEDIDO_PE"); }
    std::int64_t Id(int row) const;
    /// The row of a marketplace order number, -1 when the set has none.
    int Linha(const std::string& numero) const;
    /// The order numbers of the set, in row order.
    std::vector<std::string> Numeros() const;

    /// An outcome that replaces the row's RESULTADO on a screen; the
    /// thread writes 'textoThread' to its log instead.
    void Definir(int row, const std::string& texto, const std::string& textoThread);
    /// An outcome appended to the row's RESULTADO on a screen (one row
    /// collects several outcomes in one run); the thread's line as above.
    void Acrescentar(int row, const std::string& texto, const std::string& textoThread);
    std::string Resultado(int row) const;

    /// Writes columns of the staged row, committed at once, and the same
    /// values into the row set. Column names are program constants.
    void Gravar(int row, const TColunas& colunas);
    /// The same inside the caller's transaction.
    void Gravar(db::Transaction& tr, int row, const TColunas& colunas);
    /// Only the row set's copy (computed columns such as SIT_KVR).
    void DefinirCampo(int row, const char* campo, const db::Value& valor);

    /// Runs 'passo' with the staged row claimed: a transaction that holds
    /// the row's lock, with the row's committed values re-read into the set
    /// first. 'passo' writes through the claim (TReivindicacao::Gravar) and it commits
    /// when it returns; an exception undoes its writes and goes on to the
    /// caller. A row another run holds gets kEmProcessamento and 'passo' is
    /// not run; a row that is gone is skipped. True when 'passo' ran.
    bool ComReivindicacao(int row, const std::function<void(TReivindicacao&)>& passo);

    /// An outcome in the words the tracking, label and scheduling steps
    /// use: " " + 'texto' appended on a screen, "Resultado: " + 'texto' in
    /// the thread's log, there after a "Pedido: <number>" line when
    /// 'comPedido' (a step whose other lines do not name the order).
    void AcrescentarResultado(int row, const std::string& texto, bool comPedido = false);

    /// A line of "MPErrorLog.log" / of "ThreadLog.log" (thread only).
    void LogErro(const std::string& texto) const;
    void LogThread(const std::string& texto) const;

private:
    db::TdmPrinc* dm_;
    db::MemDataSet* linhas_;
    bool thread_;
    int resultado_;
};

/// A staged row held by TPedidosPosVenda::ComReivindicacao: what a step
/// writes goes into the claim's transaction and commits with it, or not at
/// all. A marketplace's step writes through it; it never sees the transaction.
class TReivindicacao {
public:
    TReivindicacao(TPedidosPosVenda& p, db::Transaction& tr, int row) : p_(p), tr_(tr), row_(row) {}
    int Linha() const { return row_; }
    /// Columns of the claimed row, and the same values into the row set.
    void Gravar(const TColunas& colunas) { p_.Gravar(tr_, row_, colunas); }
    /// The claim's transaction, for the ERP side's own routines.
    db::Transaction& Transacao() { return tr_; }

private:
    TPedidosPosVenda& p_;
    db::Transaction& tr_;
    int row_;
};

/// The ERP side of an order the marketplace cancelled before it was
/// invoiced: its items cancelled ("C", reason "EC"), the audit entry and
/// the stock reservations of the program given back, in one transaction.
/// Runs only when the order has an ERP order, no invoice (a failed invoice
/// lookup is not taken for "no invoice") and is not cancelled yet
/// (SIT_KVR); SIT_KVR becomes "Cancelado". True when it cancelled.
bool CancelarPedidoSemNota(TPedidosPosVenda& p, int row);

/// Appends to 'cdsImportarNFe' (fields made on first use) the profile's
/// staged orders for the invoice-key import: NUM_PEDIDO_PE,
/// DATA_EMISSAO_PE, NUM_PEDVENDA_PE, CHAVE_NFE_PE and ID_SHIPMENT (the
/// Mercado Livre shipment). 'nfeEnviada' "S" only those sent, "N" only
/// those not sent, anything else all; an empty order number and absent
/// dates filter nothing (the end date counts to 23:59:59).
void PesquisarPedidosImportarDadosNFe(db::TdmPrinc& dm, db::MemDataSet& cdsImportarNFe, std::int32_t perfil,
                                      const std::string& pedido, const std::string& nfeEnviada,
                                      const std::optional<db::Date>& dataFim, const std::optional<db::Date>& dataIni);

// ---- Frames every marketplace's member shares

/// The walk of an operation's rows that every marketplace's invoice,
/// tracking, label and scheduling operation shares; the marketplace gives
/// only 'passo', its wire step of one row. Each row in turn: the operator's
/// cancellation (between rows) ends the walk; the row's progress is shown;
/// a row 'toma' does not take is passed over without a word (and without a
/// token); the token is renewed ('token' false passes over the row: the
/// thread's token failure; a screen's raises); a label held under the
/// status "NEW" is only corrected ('corrigirEtiqueta'); a row whose status
/// is among 'cancelados' is reported cancelled; then 'passo'. An error
/// escaping 'passo' becomes the row's outcome through 'falha' and the walk
/// goes on; without 'falha' it ends the walk and goes on to the caller.
struct TPercursoLinhas {
    std::string progresso;                 // each row's progress text; empty: none shown
    std::function<bool(int row)> toma;     // null: every row
    std::function<bool()> token;           // null: nothing to renew per row
    bool corrigirEtiqueta = false;
    std::vector<std::string> cancelados;
    std::string separadorCancelado = ": ";  // between "Pedido cancelado" and the number, in the thread's line
    std::function<void(int row)> passo;
    std::function<void(int row, const std::string& erro)> falha;
};
/// False when the operator cancelled the walk.
bool PercorrerLinhas(TPedidosPosVenda& p, const TPercursoLinhas& percurso);

/// Applies one order of a status reply to its row (the row set may not
/// have it: nothing happens then). A row another run is writing is left to
/// it. Cancels the ERP order when 'status' is the marketplace's cancelled
/// value and the order has no invoice. True when the row was refreshed.
bool AplicarStatus(TPedidosPosVenda& p, const std::string& numero, const TColunas& colunas,
                   bool cancelado);

/// An item of a staged order whose marketplace id is replaced: the id the
/// order import wrote ('IdAnterior', with the item's SKU and variation)
/// becomes 'Id'.
struct TIdItem {
    std::string Sku, Variacao, IdAnterior, Id;
};
/// One order of a status reply as its marketplace read it.
struct TStatusPedido {
    std::string Numero;
    TColunas Colunas;
    bool Cancelado = false;
    std::vector<TIdItem> Itens;  // written once the row is refreshed
};
/// The status refresh every marketplace's fulfilment operation starts
/// with: the rows' numbers in batches of 'tamanho', the token renewed
/// before each batch, 'consultar' reading one batch (an answer it does not
/// accept gives nothing), each order then applied as AplicarStatus does and
/// its items' ids written. False when 'token' failed (the thread's token
/// failure): the refresh stops there.
struct TConsultaStatus {
    std::size_t tamanho = 20;
    std::function<bool()> token;
    std::function<std::vector<TStatusPedido>(const std::vector<std::string>& numeros)> consultar;
};
bool ConsultarStatusLotes(TPedidosPosVenda& p, const TConsultaStatus& consulta);
/// The items' new ids of the row's staged order, in one transaction.
void GravarIdsItens(TPedidosPosVenda& p, int row, const std::vector<TIdItem>& itens);

/// The invoice send of every marketplace, a walk of PercorrerLinhas: rows
/// cancelled (a status among 'cancelados') and rows already sent reported,
/// the others claimed (sent once across runs). 'chaveNaMarketplace', when
/// given, asks the marketplace for the key of an invoice it already holds:
/// the row is then marked sent with it (GravarChaveNFeImportada in
/// 'perfil'). Otherwise the invoice is loaded and its XML found, and
/// 'enviar' sends it: true when the marketplace took it (the row is marked
/// sent with the invoice's key within the claim), false once it told the
/// row why not. Any error becomes the row's outcome.
struct TEnvioNFe {
    std::function<bool()> token;
    std::function<bool(int row, const TDadosNFe&, const std::filesystem::path& xml)> enviar;
    std::function<std::string(int row)> chaveNaMarketplace;
    std::int32_t perfil = 0;
    std::vector<std::string> cancelados = {"CANCELLED"};
};
void EnviarNFeLinhas(TPedidosPosVenda& p, const TEnvioNFe& envio);
/// A refused invoice send.
void NFeRecusada(TPedidosPosVenda& p, int row, const std::string& detalhe);

/// The key of an invoice the marketplace holds for an order: the profile's
/// staged order marked sent with it. True when a staged row took it.
bool GravarChaveNFeImportada(db::Transaction& tr, std::int32_t perfil, const std::string& pedido,
                             const std::string& chave);
/// The same, committed at once.
bool GravarChaveNFeImportada(db::TdmPrinc& dm, std::int32_t perfil, const std::string& pedido,
                             const std::string& chave);
/// What an invoice-key import read of one order, in one transaction: its
/// marketplace status, and its key when there is one (an empty key is no
/// invoice and marks nothing). True when the key was stored.
bool GravarDadosNFeImportados(db::TdmPrinc& dm, orders::TdmPedidos& pedidos, std::int32_t perfil,
                              const std::string& pedido, const std::string& status, const std::string& chave);

/// The ship request of every marketplace: the row claimed (asked once
/// across runs; a row whose label status moved on since it was read is
/// reported as asked), 'solicitar' run within the claim; an escaping error
/// is the row's outcome.
void SolicitarEnvioLinha(TPedidosPosVenda& p, int row, const std::function<void(TReivindicacao&)>& solicitar);

// ---- Labels

/// "EtiqMP" under the program folder, created when missing.
std::filesystem::path PastaEtiquetas(const db::TdmPrinc& dm);
/// A label's base name: the order number, "-" and the staged row's id.
std::string NomeEtiqueta(const std::string& numero, std::int64_t id);
/// Stores a label in the row (ETIQ_CONTEUDO_PE, ETIQ_TIPO_PE and, when
/// given, ETIQ_STATUS_PE). An empty label stores nothing and answers false:
/// a failed download never clears the label already there.
bool GravarEtiqueta(TPedidosPosVenda& p, int row, const std::string& conteudo, const std::string& tipo,
                    const std::string& status = {});
/// Every row back to "NEW" without a label.
void LimparEtiqueta(TPedidosPosVenda& p);

// ---- Reference lists of a profile

/// A logistics channel, warehouse, delivery option or carrier as a
/// marketplace lists it.
struct TItemReferencia {
    std::string Codigo, Descricao, Tipo;
};
/// Saves the profile's Shopee logistics channels: a known code gets the new
/// name, a new one is added once (also when the list repeats a code).
/// One transaction. Returns how many were added.
int SalvarCanaisTransporte(db::TdmPrinc& dm, std::int32_t perfil, const std::vector<TItemReferencia>& canais);

/// A TikTok Shop warehouse with its delivery options, each with its carriers.
struct TOpcaoEntrega {
    TItemReferencia Opcao;
    std::vector<TItemReferencia> Transportadoras;
};
struct TArmazem {
    TItemReferencia Armazem;
    std::vector<TOpcaoEntrega> Opcoes;
};
/// Saves the profile's warehouses, each delivery option under its warehouse
/// and each carrier under its option, as SalvarCanaisTransporte does: known
/// codes get the new names, new ones are added once. One transaction.
/// Returns how many rows were added in the three tables.
int SalvarArmazens(db::TdmPrinc& dm, std::int32_t perfil, const std::vector<TArmazem>& armazens);

}  // namespace nmp::fulfilment
