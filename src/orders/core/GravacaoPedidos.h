#pragma once
// Writing marketplace orders into the ERP: the pipeline every marketplace's
// order writer shares. A marketplace's reader (in its adapter) fetches what
// the marketplace holds and returns it as plain values: the staged row's
// refresh (TRefrescoPedido) and a typed order record (TPedidoMarketplace).
// It never holds a transaction; this pipeline writes, per order and in one
// transaction, those values, the customer, the sales order with its lines,
// the stock taken (reservations first, then free stock), the links of the
// staged items and the staged row's new state. A failure leaves nothing of that order behind; the
// outcome of each order goes to its in-memory RESULTADO and to the sink.
//
// Lifetime: one TGravacaoPedidos per run, on the thread of its data module;
// the data module, the orders' part and the open staged rows must outlive it.

#include "catalogue/core/Estoque.h"
#include "catalogue/core/Identidade.h"
#include "catalogue/core/RegistrosProduto.h"
#include "database/DPrinc.h"
#include "orders/core/Clientes.h"
#include "orders/core/PedVenda.h"
#include "orders/core/Pedidos.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nmp::orders {

// Outcomes shared by the readers and the pipeline.
inline const std::string kResultadoImportado = "Pedido importado com sucesso.";
inline const std::string kResultadoSkuInvalido = "Erro ao importar o pedido. Item com SKU inválido.";
inline const std::string kResultadoErroBuscar = "Ocorreu um erro ao buscar os dados do pedido. ";
inline const std::string kResultadoErroInserir = "Ocorreu um erro ao inserir os dados do pedido. ";
inline const std::string kResultadoIncompleto = "Erro ao importar o pedido. ";
inline const std::string kResultadoEmProcessamento =
    "Pedido em processamento por outra estação. Ele será importado numa próxima execução.";
inline const std::string kResultadoRemovido = "O pedido foi removido por outra estação.";
inline const std::string kEstadoCancelado = "CANCELADO";
/// Whether an order's outcome is a failure the operator must see (the order
/// stays pending or could not be written), as opposed to a success or an
/// end the marketplace decided (cancelled, unpaid, fulfilled by it).
bool resultadoDeFalha(const std::string& resultado);

/// Attempts of an order that keeps meeting another writer's work.
constexpr int kTentativasConflito = 5;

/// The ERP defaults of the profile that receives the orders, and how its
/// stock is kept.
struct TDestinoPedidos {
    std::int32_t Perfil = 0;
    std::int32_t Grupo = 0;
    std::int32_t Filial = 0;
    std::int32_t Representante = 0;
    std::int32_t TabelaPrecos = 0;
    std::int32_t PrazoPagto = 0;
    std::int32_t Transportadora = 0;
    /// TPFRETE_PV when 1 or more; otherwise 2 with freight, 1 without.
    std::int32_t TipoFretePadrao = 0;
    std::string DesctoNaoDestacado = "N";
    bool EstoqueUnificado = false;
    bool EstoquePorDocumento = false;
    /// The marketplace's word: USUARIO_INC_PV, and "INSERIDO - " + it in
    /// the audit entries of the sales order and its lines.
    std::string Marketplace;
    /// Orders committed together (each whole in its own savepoint), and the
    /// most milliseconds such a transaction stays open: a forced write to
    /// disk per order would be most of the run.
    int PedidosPorTransacao = 50;
    int IntervaloTransacaoMs = 200;
};

/// One marketplace order as its reader hands it to the ERP: the customer
/// and the header values of the sales order. The lines are the order's
/// staged items (E_PEDIDOS_ITENS) as the reader's values left them.
struct TPedidoMarketplace {
    TDadosCliente Cliente;
    std::optional<db::Timestamp> Emissao;
    /// Delivery date of every line.
    std::optional<db::Timestamp> Entrega;
    db::Decimal Desconto;
    db::Decimal Frete;

    // ---- What differs between marketplaces.
    /// The customer the reader's earlier step wrote (the staged row's
    /// COD_CLI_PE); unset: found by document here, refreshed when known,
    /// inserted otherwise.
    std::optional<std::int32_t> CodCliente;
    /// The customer is found by the staged row's document and, when known,
    /// kept as it is; an unknown one is inserted from ClienteNovo (with
    /// EntregaClienteNovo as its delivery address when given), and without
    /// ClienteNovo the order fails as a customer that could not be written.
    bool ManterClienteConhecido = false;
    std::optional<TDadosCliente> ClienteNovo;
    std::optional<TDadosCliente> EntregaClienteNovo;
    /// Cliente.UF holds the state's name as the marketplace sends it; the
    /// ERP's code is looked up.
    bool UFPorNome = false;
    /// TPFRETE_PV when the profile sets no default; 0: 2 with freight, 1 without.
    std::int32_t TipoFrete = 0;
    /// The staged prices are per unit: PRECO_IT is the net one, PRECO_BRUTO_IT
    /// the original. Otherwise they are of the item's whole quantity and both
    /// columns take the gross unit price.
    bool PrecosUnitarios = false;
    /// Whether the goods come from reservations and free stock. Without, each
    /// item is one line "B" whose grid row points to no stock record.
    bool MovimentaEstoque = true;
};

/// A staged order the marketplace cancelled.
struct TCancelamentoPedido {
    /// MOTIVO_CANCELAMENTO_PE.
    std::string Motivo;
    /// An order with no sales order yet is closed: NUM_PEDVENDA_PE becomes
    /// "CANCELADO", CONTEUDO_ORIG_PE this content when given, and the new
    /// state gets its audit entry when Auditar.
    std::optional<std::string> Conteudo;
    bool Auditar = true;
};

/// A column of the staged row (E_PEDIDOS) and its new value.
using TColunaPedido = std::pair<std::string, db::Value>;

/// What a reader makes of one order from the marketplace's reply: plain
/// values, which the pipeline writes in the order's transaction, in the
/// order of the fields.
struct TRefrescoPedido {
    /// The marketplace's status: STATUS_ECOMMERCE_PE with its audit entry,
    /// when it differs from the staged one.
    std::optional<std::string> Status;
    std::optional<TCancelamentoPedido> Cancelamento;
    /// Staged row columns, set in this order.
    std::vector<TColunaPedido> Colunas;
    /// The staged items, replaced in place. With VerificarItens each is
    /// checked with the item rule first: an item no stock item matches is
    /// kept as "I", "SKU INVALIDO" and the order ends as an invalid item.
    std::optional<std::vector<TEPedidoItem>> Itens;
    bool VerificarItens = true;
    /// Delivery date of the lines of each of Itens (same order), over the
    /// order's Entrega.
    std::vector<std::optional<db::Timestamp>> EntregaItens;
    /// The payment rows, replaced.
    std::optional<std::vector<TEPedidoPagtoInfo>> Pagamentos;
    /// The items already staged are checked with the item rule, an invalid
    /// one marked on the staged order.
    bool VerificarItensGravados = false;
    /// An outcome: the order ends with it and no ERP order is written.
    std::string Resultado;
    /// A failure writing these values ends the order with
    /// kResultadoErroBuscar and the reason, these values undone, instead of
    /// failing the run.
    bool FalhaEncerra = false;
    /// The staged row itself is written with these values (a refresh that
    /// closes the order ahead of its ERP order).
    bool GravarLinha = false;
};

/// One order's refresh in a step of its own (TGravacaoPedidos::GravarRefrescos).
struct TRefrescoLinha {
    int row;
    std::string numero;
    TRefrescoPedido valores;
};

class TGravacaoPedidos;

/// The marketplace side of writing orders. A reader speaks only its
/// marketplace's wire and hands plain values back; every write to the ERP
/// (and every look-up in it) is the pipeline's, which the reader asks
/// through TGravacaoPedidos.
class ILeitorPedidos {
public:
    virtual ~ILeitorPedidos() = default;
    /// What is fetched ahead, before the orders of a stretch of the run are
    /// written (details, settlements); called once per stretch, it replaces
    /// what the previous one fetched. An order it closes (Encerrado) is not
    /// written again.
    virtual void Preparar(TGravacaoPedidos& g, const std::vector<std::string>& numeros) = 0;
    virtual bool Encerrado(const std::string& numero) const = 0;
    /// What the order's transaction writes before its ERP order, once the
    /// staged row is claimed: the refresh of the staged rows and what the
    /// marketplace settled, each part in turn. An outcome in a part keeps
    /// the ERP order from being written; its staged row is still written
    /// with the transaction.
    virtual std::vector<TRefrescoPedido> AntesDoPedido(TGravacaoPedidos& g, int row, const std::string& numero) = 0;
    /// The order's customer and header values.
    virtual TPedidoMarketplace Pedido(TGravacaoPedidos& g, int row, const std::string& numero) = 0;
    /// The order is done with in this run (written, given up or closed):
    /// what the reader holds for it can go.
    virtual void Liberar(const std::string& /*numero*/) {}
};

class TGravacaoPedidos {
public:
    /// The orders to write are those of ped.PedidosGravacao (AbrirEPedidos);
    /// each stretch's whole rows are read into ped.fdQryEPed when the run
    /// comes to it, and its outcomes go back to PedidosGravacao.
    TGravacaoPedidos(db::TdmPrinc& dm, TdmPedidos& ped, TDestinoPedidos destino);

    /// Writes the listed orders in list order; numbers without a staged
    /// row are skipped. Stops between orders when the sink is cancelled.
    /// The reader prepares the orders a stretch at a time (kPedidosPorEtapa),
    /// so what a run holds does not grow with the number of orders. An
    /// order's outcome reaches the sink once its transaction is committed.
    void Executar(ILeitorPedidos& leitor, const std::vector<std::string>& numeros);
    static constexpr std::size_t kPedidosPorEtapa = 200;

    // ---- For the readers: what they may read, and the steps they ask for.
    const TDestinoPedidos& Destino() const { return destino_; }
    /// The whole staged rows of the stretch being written, as they stand.
    const db::MemDataSet& Linhas() const { return ds_; }
    /// The staged row of a number in the stretch being written, -1 when none.
    int Linha(const std::string& numero) const;
    std::string Resultado(int row) const;
    void DefinirResultado(int row, const std::string& texto);
    std::int64_t IdPe(int row) const;
    bool SemPedVenda(int row) const;
    /// Key of the staged row's audit entries: profile|number.
    std::string ChaveAuditoria(const std::string& numero) const;
    /// Writes the staged row alone, with the reader's values when given, in
    /// a transaction of its own (an order closed before its ERP order); a
    /// failure goes to the log.
    void SalvarLinha(int row, const std::string& numero, const TRefrescoPedido& valores = {});
    /// Closes an order before its ERP order: its outcome (valores.Resultado)
    /// first, then SalvarLinha.
    void Encerrar(int row, const std::string& numero, TRefrescoPedido valores);
    /// How one order of GravarRefrescos went.
    enum class TDesfechoRefresco { Gravado, Reivindicado, Falhou };
    /// The refresh of several orders (a chunk of details) in a transaction
    /// of its own, each order claimed first and in a savepoint of its own:
    /// one that fails gives back only its part, with kResultadoErroBuscar
    /// and the reason. Reivindicado: another writer finished or removed it
    /// (its outcome set). Work that meets another writer's is tried again;
    /// when nothing could be kept, the rows are as they were read and each
    /// has its outcome.
    std::vector<TDesfechoRefresco> GravarRefrescos(const std::vector<TRefrescoLinha>& refrescos);
    /// A customer written and committed ahead of its order, in a
    /// transaction of its own once the staged row is claimed: the row takes
    /// its code (COD_CLI_PE) and the given columns and is written. Empty on
    /// success; otherwise the outcome that closes the order, its row as it
    /// was read. With ufPorNome the state is a name whose code is looked up.
    std::string GravarClienteAntecipado(int row, const std::string& numero, TDadosCliente dados, bool ufPorNome,
                                        const std::vector<TColunaPedido>& colunas);
    /// A line of "MPErrorLog.log".
    void Log(const std::string& texto) const;
    /// Why the staged items cannot make an ERP order (no item, a quantity
    /// that is not a positive whole number, a price missing or negative);
    /// empty when they can.
    static std::string ValidarItens(const std::vector<db::Row>& itens);
    /// The item rule: a marketplace item is sellable from ERP stock when its
    /// variation is linked to an existing stock item, or, with no usable link,
    /// a stock item has its SKU as code. A link to stock item 0 makes it invalid.
    bool ItemValido(const std::string& variacao, const std::string& sku);
    /// Whether the ERP has a customer with that document.
    bool ClienteConhecido(const std::string& documento);
    /// The listings whose stock the run took (unified stock only).
    const catalogue::TListaProdutos& ProdutosSincronizar() const { return produtosSincronizar_; }

private:
    /// A staged row's values (outcome included), to put back when an
    /// attempt that changed them is tried again.
    std::vector<db::Value> ValoresDaLinha(int row) const;
    void RestaurarLinha(int row, const std::vector<db::Value>& valores);
    /// The delivery date of the lines of a staged item, when its reader gave one.
    using TEntregas = std::map<std::int64_t, db::Timestamp>;
    /// The customer of a document: refreshed when known, inserted otherwise;
    /// fails with "Erro ao importar cliente." when there is none after that.
    std::int32_t cliente(db::Transaction& tr, TDadosCliente cli);
    /// The order's customer as its reader asked for it.
    std::int32_t clienteDoPedido(db::Transaction& tr, int row, const TPedidoMarketplace& p);
    /// Claims the staged row in the transaction; false (with the outcome
    /// set and the row's ERP state taken from the database) when another
    /// writer finished it or removed it since it was read.
    bool Reivindicar(db::Transaction& tr, int row);
    bool itemValido(db::Transaction& tr, const std::string& variacao, const std::string& sku);
    /// Writes a reader's values of an order in the transaction, in the
    /// order of their fields; the delivery dates of the items it stages go
    /// to 'entregas' by staged item.
    void aplicar(db::Transaction& tr, int row, const std::string& numero, const TRefrescoPedido& v,
                 TEntregas& entregas);
    /// One part of what the reader gives before the ERP order.
    void aplicarParte(db::Transaction& tr, int row, const std::string& numero, const TRefrescoPedido& v,
                      TEntregas& entregas);
    void gravarItens(db::Transaction& tr, int row, const TRefrescoPedido& v,
                     TEntregas& entregas);
    /// Where the look-ups a reader asks for run: the order's transaction
    /// when one is open, otherwise a read-only one kept until the orders
    /// are written.
    db::Transaction& leitura();
    /// One attempt at an order inside the open transaction, in a savepoint
    /// of its own: what the order keeps stays, whatever it gives back is
    /// undone to the savepoint. A conflict with another writer propagates
    /// (std::exception for which conflitoConcorrente holds), the order undone.
    void gravarPedido(ILeitorPedidos& leitor, db::Transaction& tr, int row, const std::string& numero);
    /// The body of an attempt; false when the order's work is to be undone.
    bool escreverPedido(ILeitorPedidos& leitor, db::Transaction& tr, int row, const std::string& numero);
    /// The transaction shared by the orders being written, opened on demand.
    db::Transaction& lote();
    /// Commits the shared transaction and then reports its orders; when the
    /// commit fails, none of them was kept: their rows go back to how they
    /// were read and each reports the failure.
    void confirmarLote();
    bool loteCheio() const;
    std::string gerarPedVenda(db::Transaction& tr, int row, const std::string& numero, const TPedidoMarketplace& p,
                              std::int32_t codCliente, const std::vector<db::Row>& itens, const TEntregas& entregas);
    void gravarLinhas(db::Transaction& tr, int row, const TPedVenda& pv, const TPedidoMarketplace& p,
                      const std::vector<db::Row>& itens, const TEntregas& entregas);

    db::TdmPrinc* dm_;
    TdmPedidos* ped_;
    db::MemDataSet& ds_;
    TDestinoPedidos destino_;
    catalogue::TIdentidade ident_;
    catalogue::TEstoque estoque_;
    TClientes clientes_;
    TPedVendaERP pedVenda_;
    int fResultado_ = -1;
    std::map<std::string, int> linhas_;  // number -> row of the stretch
    db::MemDataSet& lista_;
    const int fResultadoLista_;
    const int fNumeroLista_;
    std::vector<int> naLista_;  // rows of the outcome list in the order of their numbers
    /// The outcome list's row of a number, -1 when none.
    int linhaNaLista(const std::string& numero) const;
    /// Reads the stretch's whole rows.
    void abrirTrecho(const std::vector<std::string>& numeros);
    /// Commits what the stretch left open and copies its outcomes to the list.
    void fecharTrecho();
    catalogue::TListaProdutos produtosSincronizar_;

    // The transaction shared by several orders, and what its commit settles.
    struct TPedidoNoLote {
        int row;
        std::vector<db::Value> antes;  // the row as read, if the commit fails
        std::size_t sincronizar;       // produtosSincronizar_'s size before the order
    };

    // What the orders of a stretch look up again and again (the same goods
    // sell all day): read once per stretch, so a link changed meanwhile is
    // seen from the next stretch on.
    std::optional<catalogue::TVinculoVariacao> vinculo(db::Transaction& tr, const std::string& variacao);
    std::optional<catalogue::TItemEstoqueProduto> itemEstoque(db::Transaction& tr, const std::string& sku,
                                                              std::int32_t id);
    std::map<std::string, std::optional<catalogue::TVinculoVariacao>> vinculos_;
    std::map<std::pair<std::string, std::int32_t>, std::optional<catalogue::TItemEstoqueProduto>> itensEstoque_;
    /// The representative's commission, read once per run.
    std::optional<std::optional<std::pair<db::Decimal, db::Decimal>>> comissao_;
    std::optional<db::Transaction> lote_;
    std::optional<db::Transaction> leitura_;
    bool loteQuebrado_ = false;  // a savepoint could not be undone: nothing of it may be committed
    int pedidosNoLote_ = 0;
    std::chrono::steady_clock::time_point inicioLote_;
    std::vector<TPedidoNoLote> noLote_;
    std::vector<int> aAvisar_;  // rows whose outcome waits for the commit
};

}  // namespace nmp::orders
