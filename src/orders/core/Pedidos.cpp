/*
 * Stages marketplace orders in E_PEDIDOS and its child tables (items, payment info, order ids),
 * then reads them back in two stages for the phase that writes ERP orders. AbrirEPedidos loads
 * light rows into PedidosGravacao, and AbrirTrechoEPedidos loads the full rows of one stretch of
 * them into fdQryEPed, which GravarEPedido writes back from. Routines given a transaction work
 * inside it and never commit. The others open their own transaction on dm_->fdConKVR(), and those
 * that write run inside comRepeticao, which repeats the whole transaction after a concurrency
 * conflict. cdsPedidosECommerce, kept in step with numerosListados_, holds the downloaded numbers
 * that AbrirEPedidos can select by. SQLPedidos builds the text of the per-operation selections.
 */
#include "orders/core/Pedidos.h"

#include "platform/Texto.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>

namespace nmp::orders {

namespace {

constexpr const char* kSqlEPedido =
    "select * from E_PEDIDOS where ID_PERFIL_INTEGRACAO_PE = :PERFIL and NUM_PEDIDO_PE = :NUM_PEDIDO";
// The writing phase's list holds only what its outcome list shows; each
// stretch of orders reads its whole rows when it comes to them. The outcome
// comes as a column of its own: added once the rows are loaded, every row
// would be allocated twice.
constexpr const char* kColunasGravacao =
    "ID_PE, NUM_PEDIDO_PE, NUM_PEDVENDA_PE, cast(null as varchar(8191)) as RESULTADO";
// Pending rows are found through the index of NUM_PEDVENDA_PE (the
// nulls are the pending rows of every profile); the profile's own index
// ("+ 0") would read every order it ever staged, and so would an ORDER BY
// walking the key. They are put in order once loaded: a sort in the engine
// would hold a second copy of thousands of rows.
constexpr const char* kSqlEPedidosPendentes =
    " from E_PEDIDOS where NUM_PEDVENDA_PE is null and ID_PERFIL_INTEGRACAO_PE + 0 = :PERFIL";
// "first 1 1" only tests whether a row exists, without reading any row's columns.
constexpr const char* kSqlPendente =
    "select first 1 1 from E_PEDIDOS where NUM_PEDVENDA_PE is null and ID_PERFIL_INTEGRACAO_PE + 0 = :PERFIL";
constexpr const char* kSqlPedidoJaProcessado =
    "select * from E_PEDIDOS where ID_INTEGRACAO_PE = :INTEGRACAO and ID_PERFIL_INTEGRACAO_PE = :PERFIL  and "
    "NUM_PEDIDO_PE = :NUM_PEDIDO";
constexpr const char* kSqlIdEPedido =
    "select ID_PE from E_PEDIDOS where ID_PERFIL_INTEGRACAO_PE = :PERFIL and NUM_PEDIDO_PE = :NUM_PEDIDO";
// ID_PE comes from a generator, and the RETURNING clause hands it back through ins.current() after
// execution.
constexpr const char* kSqlIncluirEPedido =
    "insert into E_PEDIDOS (ID_PE, ID_INTEGRACAO_PE, ID_PERFIL_INTEGRACAO_PE, NUM_PEDIDO_PE, DATA_SINC_PE,\n"
    "  DATA_EMISSAO_PE, ENVIAR_ATE_PE, ENVIAR_APARTIR_PE, STATUS_ECOMMERCE_PE, CONTEUDO_ORIG_PE, CNPJ_CPF_CLI_PE,\n"
    "  NOME_CLI_PE, EMAIL_CLI_PE, VALOR_TOTAL_PEDIDO_PE, VALOR_RECEBER_PEDIDO_PE, VALOR_DESCTO_PE,\n"
    "  VR_CUSTO_ENTREGA_PE, VALOR_TARIFA_ECOMMERCE_PE, ETIQ_STATUS_PE, TRACKING_NUMBER_PE,\n"
    "  PRIM_COD_CLASS_DEST_PE, SEG_COD_CLASS_DEST_PE)\n"
    "values (gen_id(ID_E_PEDIDOS, 1), :INTEGRACAO, :PERFIL, :NUM_PEDIDO, :DATA_SINC,\n"
    "  :DATA_EMISSAO, :ENVIAR_ATE, :ENVIAR_APARTIR, :STATUS_ECOMMERCE, :CONTEUDO_ORIG, :CNPJ_CPF,\n"
    "  :NOME, :EMAIL, :VALOR_TOTAL, :VALOR_RECEBER, :VALOR_DESCTO,\n"
    "  :CUSTO_ENTREGA, :VALOR_TARIFA, :ETIQ_STATUS, :TRACKING_NUMBER,\n"
    "  :PRIM_COD_CLASS_DEST, :SEG_COD_CLASS_DEST)\n"
    "returning ID_PE";
constexpr const char* kSqlIncluirItem =
    "insert into E_PEDIDOS_ITENS (ID_PI, ID_PEDIDOS_PI, COD_PRODUTO_PI, SKU_PI, COD_VARIACAO_PI, ITEM_ID_PI, QTDE_PI,\n"
    "  PRECO_PI, PRECO_ORIGINAL_PI, STATUS_PI, SITUACAO_PI)\n"
    "values (gen_id(ID_E_PEDIDOS_ITENS, 1), :ID_PE, :COD_PRODUTO, :SKU, :COD_VARIACAO, :ITEM_ID, :QTDE,\n"
    "  :PRECO, :PRECO_ORIGINAL, :STATUS, :SITUACAO)\n"
    "returning ID_PI";
constexpr const char* kSqlItensDoPedido =
    "select * from E_PEDIDOS_ITENS where ID_PEDIDOS_PI = :ID_PE order by ID_PI + 0";  // sorted, not a walk of the key
constexpr const char* kSqlAtualizarItem =
    "update E_PEDIDOS_ITENS set COD_PRODUTO_PI = :COD_PRODUTO, SKU_PI = :SKU, COD_VARIACAO_PI = :COD_VARIACAO,\n"
    "  ITEM_ID_PI = :ITEM_ID, QTDE_PI = :QTDE, PRECO_PI = :PRECO, PRECO_ORIGINAL_PI = :PRECO_ORIGINAL,\n"
    "  STATUS_PI = :STATUS, SITUACAO_PI = :SITUACAO\n"
    "where ID_PI = :ID_PI";
// A staged item counts as linked once any ERP line refers to it, and GravarEPedidosItens never
// deletes a linked item.
constexpr const char* kSqlItemVinculado =
    "select first 1 1 from E_PEDIDOS_ITENS_ITENSPV where ID_E_PEDIDOS_ITENS_II = :ID_PI";
constexpr const char* kSqlExcluirItem = "delete from E_PEDIDOS_ITENS where ID_PI = :ID_PI";
constexpr const char* kSqlItemInvalido =
    "update E_PEDIDOS_ITENS set STATUS_PI = 'I', SITUACAO_PI = 'SKU INVALIDO' where ID_PI = :ID_PI";
constexpr const char* kSqlExcluirPagtoInfo = "delete from E_PEDIDOS_INFO_PAGAMENTO where ID_E_PEDIDOS_IP = :ID_PE";
constexpr const char* kSqlIncluirPagtoInfo =
    "insert into E_PEDIDOS_INFO_PAGAMENTO (ID_IP, ID_E_PEDIDOS_IP, METODO_PAGAMENTO_IP, DOCUMENTO_PROCESSADOR_IP,\n"
    "  BANDEIRA_CARTAO_IP, ID_TRANSACAO_IP)\n"
    "values (gen_id(GEN_E_PEDIDOS_INFO_PAGAMENTO_ID, 1), :ID_PE, :METODO, :DOCUMENTO, :BANDEIRA, :TRANSACAO)";
// The row is found by profile and marketplace number rather than ID_PE, and nothing happens when
// none matches.
constexpr const char* kSqlAtualizaStatus =
    "UPDATE E_PEDIDOS E SET E.STATUS_ECOMMERCE_PE = :STATUS WHERE E.ID_PERFIL_INTEGRACAO_PE = :PERFIL AND "
    "NUM_PEDIDO_PE = :NUM_PEDIDO";
// Only the listed columns are written, so the other columns of the staged row keep their stored
// values.
constexpr const char* kSqlGravarEPedido =
    "update E_PEDIDOS set STATUS_ECOMMERCE_PE = :STATUS, CONTEUDO_ORIG_PE = :CONTEUDO, DATA_EMISSAO_PE = :EMISSAO,\n"
    "  CNPJ_CPF_CLI_PE = :CNPJ_CPF, NOME_CLI_PE = :NOME, VALOR_TOTAL_PEDIDO_PE = :VALOR_TOTAL,\n"
    "  VALOR_RECEBER_PEDIDO_PE = :VALOR_RECEBER, VALOR_DESCTO_PE = :VALOR_DESCTO, VR_CUSTO_ENTREGA_PE = :CUSTO_ENTREGA,\n"
    "  ENVIAR_ATE_PE = :ENVIAR_ATE, MOTIVO_CANCELAMENTO_PE = :MOTIVO, COD_CLI_PE = :COD_CLI,\n"
    "  NUM_PEDVENDA_PE = :NUM_PEDVENDA, PLP_NUMBER_PE = :PLP_NUMBER, PRIM_COD_CLASS_DEST_PE = :PRIM_COD_CLASS_DEST\n"
    "where ID_PE = :ID_PE";
constexpr const char* kSqlExisteOrder =
    "select first 1 1 from E_PEDIDOS_ORDERS where ID_E_PEDIDOS_PD = :ID_PE and ID_ORDER_PD = :ID_ORDER";
constexpr const char* kSqlIncluirOrder = "insert into E_PEDIDOS_ORDERS (ID_E_PEDIDOS_PD, ID_ORDER_PD) values (:ID_PE, :ID_ORDER)";
// Two downloads adding orders to the same staged row take turns on it.
constexpr const char* kSqlTravarEPedido = "select ID_PE from E_PEDIDOS where ID_PE = :ID_PE with lock";
// The writer of an order claims its staged row and reads its committed state.
constexpr const char* kSqlReivindicarEPedido =
    "select NUM_PEDVENDA_PE from E_PEDIDOS where ID_PE = :ID_PE with lock";
constexpr const char* kSqlAtualizarDataPedidos =
    "UPDATE E_PERFIL_INTEGRACAO P SET P.DTALTER_PEDVENDA_PI = :DATA WHERE P.ID_PI = :PERFIL";
// The parameter is cast wider than the column has ever been (20, then 90),
// so a number longer than the column finds nothing instead of failing.
constexpr std::size_t kMaiorNumPedCli = 100;
constexpr const char* kSqlVerificaDuplicidade =
    "SELECT P.NUM_PV FROM PEDVENDA P  WHERE P.NUMPEDCLI_PV = CAST(:NUMPEDCLI AS VARCHAR(100)) AND "
    "P.ID_PERFIL_INTEGRACAO_PV + 0 = :PERFIL";  // the number's index alone: the profile's holds all its orders

// What two attachments staging at the same moment run into: the other's
// row in the unique key of the profile's order numbers, or the row lock the
// other holds. Firebird's codes (isc_unique_key_violation, isc_no_dup,
// isc_deadlock, isc_update_conflict, isc_lock_conflict).
constexpr long kCodigosConflito[] = {335544665, 335544349, 335544336, 335544451, 335544345};

// After a conflict the other attachment's work is committed, so the next
// attempt finds it; only a burst of new conflicts on the same row needs more.
constexpr int kTentativasConflito = 5;

// passo must create its own transaction, so each attempt starts from scratch. The result of the
// first attempt that gets through is returned.
template <class F>
auto comRepeticao(F&& passo)
{
    for (int tentativa = 1;; ++tentativa) {
        try {
            return passo();
        } catch (const db::DbError& e) {
            // With kTentativasConflito = 5, a conflict on attempts 1 to 4 leads to another try,
            // and the fifth conflict is rethrown. Any other error is rethrown at once.
            if (!conflitoConcorrente(e) || tentativa >= kTentativasConflito) throw;
        }
    }
}

// An unset text stays unset, so its column is written as NULL rather than as an empty string.
std::optional<std::string> cortado(const std::optional<std::string>& s, std::size_t n)
{
    if (!s) return std::nullopt;
    return texto::esquerda(*s, n);
}

// The columns of a staged item, as both its insert and its update write them.
void vincularItem(db::Statement& q, const TEPedidoItem& i)
{
    // The cut lengths here and in chaveItem must stay the same, because matching an item to its
    // stored row compares the stored, cut values.
    q.bind("COD_PRODUTO", texto::esquerda(i.CodProduto, 50))
        .bind("SKU", cortado(i.Sku, 100))
        .bind("COD_VARIACAO", cortado(i.CodVariacao, 20))
        .bind("ITEM_ID", cortado(i.ItemId, 20))
        .bind("QTDE", i.Qtde.rounded(8))
        .bind("PRECO", i.Preco.rounded(8))
        .bind("PRECO_ORIGINAL", i.PrecoOriginal.rounded(8))
        .bind("STATUS", i.Status)
        .bind("SITUACAO", cortado(i.Situacao, 100));
}

// What tells one marketplace item of an order from another, as stored.
std::string chaveItem(const TEPedidoItem& i)
{
    // The '\x1f' separator keeps the fields apart, so ("AB","C") and ("A","BC") give different
    // keys. Unset optionals count as empty text.
    return texto::esquerda(i.CodProduto, 50) + '\x1f' + cortado(i.Sku, 100).value_or("") + '\x1f' +
           cortado(i.CodVariacao, 20).value_or("") + '\x1f' + cortado(i.ItemId, 20).value_or("");
}

std::string chaveItem(const db::Row& r)
{
    // The fields are read in the same order as the key built from an item, so the same marketplace
    // item gives the same text.
    return r["COD_PRODUTO_PI"].asString() + '\x1f' + r["SKU_PI"].asString() + '\x1f' + r["COD_VARIACAO_PI"].asString() +
           '\x1f' + r["ITEM_ID_PI"].asString();
}

// Numbers searched for at once in the SkyHub selection; Firebird takes at
// most 1500 values in one IN list.
constexpr std::size_t kNumerosPorConsulta = 500;

// Lines of the per-order selections.
constexpr const char* kItensAtivos =
    " AND (SELECT COUNT(*) FROM ITENSPV I WHERE ((COALESCE(I.SIT_IT,'') <> 'C') AND (COALESCE(I.STATUS_IT,'') <> 'C')) "
    "AND I.PEDIDO_IT = E.NUM_PEDVENDA_PE ) > 0 ";
constexpr const char* kPedidoERP = " AND (NUM_PEDVENDA_PE LIKE 'EC%') ";

// A text of the program (a marketplace's status or label state from its
// traits) as an SQL literal. The selection comes back as lines of text that
// callers open as they are, so these constants go inside it; a quote in one
// is doubled.
std::string literalSql(const std::string& s)
{
    std::string r = "'";
    // A quote is doubled: O'X becomes 'O''X'.
    for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

std::string listaSql(const std::vector<std::string>& valores)
{
    std::string r;
    // Values are joined with ", ", so {"a","b"} gives 'a', 'b', and an empty list gives empty
    // text.
    for (const auto& v : valores) r += (r.empty() ? "" : ", ") + literalSql(v);
    return r;
}

// The line of the statuses an operation selects on this marketplace; empty
// when it takes every status.
std::string linhaStatus(const std::string& op, const TTracosMarketplace& tracos)
{
    const TSelecaoStatus* s = tracos.selecao(op);
    if (!s || s->status.empty()) return {};
    const char* campo =
        s->emMaiusculas ? "COALESCE(UPPER(STATUS_ECOMMERCE_PE), '')" : "COALESCE(STATUS_ECOMMERCE_PE, '')";
    // For example, somente with {"paid"} and emMaiusculas unset gives " AND
    // (COALESCE(STATUS_ECOMMERCE_PE, '') IN ('paid')) ", and without somente the list becomes NOT
    // IN.
    return std::string(" AND (") + campo + (s->somente ? " IN (" : " NOT IN (") + listaSql(s->status) + ")) ";
}

}  // namespace

bool conflitoConcorrente(const db::DbError& e)
{
    // Only the error code is compared, against the codes listed in kCodigosConflito.
    return std::find(std::begin(kCodigosConflito), std::end(kCodigosConflito), e.code()) != std::end(kCodigosConflito);
}

bool conflitoConcorrente(const std::exception& e)
{
    // An exception that is not a DbError is never treated as a conflict.
    const auto* db = dynamic_cast<const db::DbError*>(&e);
    return db && conflitoConcorrente(*db);
}

// The lock is held by the caller's transaction until it ends. The result is nullopt when the
// staged row is gone, and otherwise the NUM_PEDVENDA_PE value, which may be NULL.
std::optional<db::Value> TdmPedidos::ReivindicarEPedido(db::Transaction& tr, std::int64_t idEPedido)
{
    db::Statement q(tr.attachment(), kSqlReivindicarEPedido, &tr);
    q.bind("ID_PE", idEPedido);
    auto r = q.queryOne(tr);
    if (!r) return std::nullopt;
    return (*r)[0];
}

TdmPedidos::TdmPedidos(db::TdmPrinc& dm) : dm_(&dm)
{
    // The list has one text column, so the number of row i is read as value(i, 0).
    cdsPedidosECommerce.addField("NUMERO", db::FieldType::String, 100);
}

// Returns the index of the RESULTADO column. The rows from kColunasGravacao already have it, and
// only a dataset loaded some other way gets the column appended.
int CampoResultado(db::MemDataSet& ds)
{
    int f = ds.fieldIndex("RESULTADO");
    if (f < 0) f = ds.addField("RESULTADO", db::FieldType::String, 0, 0, 0, true);
    return f;
}

void TdmPedidos::LimparPedidosECommerce()
{
    cdsPedidosECommerce.clear();
    // The set is cleared together with the list so that AddPedidoECommerce's size check still
    // holds.
    numerosListados_.clear();
    PedidosIncluidos.clear();
    PedidosRecusados.clear();
}

void TdmPedidos::AddPedidoECommerce(const std::string& NumPedido)
{
    // The list is public: when it was changed behind this object's back,
    // the set is rebuilt from it before it is trusted.
    if (numerosListados_.size() != std::size_t(cdsPedidosECommerce.rowCount())) {
        numerosListados_.clear();
        for (int i = 0; i < cdsPedidosECommerce.rowCount(); ++i)
            numerosListados_.insert(cdsPedidosECommerce.value(i, 0).asString());
    }
    // A number already listed is skipped, so the list never holds duplicates.
    if (!numerosListados_.insert(NumPedido).second) return;
    cdsPedidosECommerce.appendRow({db::Value(NumPedido)});
}

bool TdmPedidos::AbrirEPedido(const std::string& pNumPed, std::int32_t pPerfil)
{
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, kSqlEPedido, &tr);
    q.bind("PERFIL", pPerfil).bind("NUM_PEDIDO", pNumPed);
    // The rows are copied into fdQryEPed before the read-only transaction commits, so they stay
    // readable afterwards.
    fdQryEPed.load(q, tr);
    tr.commit();
    fdQryEPed.first();
    return fdQryEPed.rowCount() > 0;
}

namespace {

// Rows of E_PEDIDOS whose 'coluna' is one of 'valores', read a few hundred
// values per statement ('filtro' adds the rest of the condition, with its
// own parameters bound by 'vincular').
template <typename T, typename Vincular>
void carregarPorLista(db::Attachment& att, db::Transaction& tr, const std::string& colunas, const std::string& filtro,
                      const std::string& coluna, const std::vector<T>& valores, Vincular vincular, db::MemDataSet& ds)
{
    std::vector<db::Row> linhas;
    std::vector<db::Column> definicao;
    // For example, 1200 values take three statements of 500, 500 and 200 values.
    for (std::size_t ini = 0; ini < valores.size(); ini += kNumerosPorConsulta) {
        const std::size_t fim = std::min(valores.size(), ini + kNumerosPorConsulta);
        std::string sql = "select " + colunas + " from E_PEDIDOS where " + filtro + coluna + " in (";
        // Parameter names restart at N0 in each statement and are numbered relative to ini.
        for (std::size_t i = ini; i < fim; ++i) sql += (i > ini ? ", :N" : ":N") + std::to_string(i - ini);
        sql += ")";
        db::Statement q(att, sql, &tr);
        vincular(q);
        for (std::size_t i = ini; i < fim; ++i) q.bind("N" + std::to_string(i - ini), valores[i]);
        auto rows = q.query(tr);
        // Every statement selects the same columns, so the definition of the last one describes
        // every row collected.
        definicao = q.columns();
        linhas.insert(linhas.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    // The definition is empty only when valores is empty and the loop never ran.
    if (definicao.empty()) {
        // No value to look for: the same columns, no row.
        db::Statement q(att, "select " + colunas + " from E_PEDIDOS where 1 = 0", &tr);
        ds.load(q, tr);
    } else {
        ds.loadRows(definicao, linhas);
    }
}

}  // namespace

void TdmPedidos::AbrirEPedidos(bool apenasBaixados, std::int32_t pPerfil)
{
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    // Without a download list, every pending row of the profile is read. With one, only the listed
    // numbers are read, whether or not they are still pending.
    if (!apenasBaixados) {
        db::Statement q(att, std::string("select ") + kColunasGravacao + kSqlEPedidosPendentes, &tr);
        q.bind("PERFIL", pPerfil);
        PedidosGravacao.load(q, tr);
    } else {
        std::vector<std::string> numeros;
        for (int i = 0; i < cdsPedidosECommerce.rowCount(); ++i) numeros.push_back(cdsPedidosECommerce.value(i, 0).asString());
        carregarPorLista(att, tr, kColunasGravacao, "ID_PERFIL_INTEGRACAO_PE = :PERFIL and ", "NUM_PEDIDO_PE", numeros,
                         [&](db::Statement& q) { q.bind("PERFIL", pPerfil); }, PedidosGravacao);
    }
    // In the order they were staged, whichever way they were read.
    PedidosGravacao.sortBy({{"ID_PE", false}});
    tr.commit();
    PedidosGravacao.first();
    // Full rows from an earlier stretch are dropped, so a stretch has to be opened before
    // GravarEPedido is used.
    fdQryEPed.clear();
}

void TdmPedidos::AbrirTrechoEPedidos(const std::vector<std::int64_t>& ids)
{
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    // No extra filter is added: the ids alone choose the rows, whatever their profile.
    carregarPorLista(att, tr, "*", "", "ID_PE", ids, [](db::Statement&) {}, fdQryEPed);
    fdQryEPed.sortBy({{"ID_PE", false}});
    tr.commit();
    fdQryEPed.first();
}

bool TdmPedidos::ExistePedidoImportacao(std::int32_t PerfilIntegracao)
{
    // A listed download counts as pending without asking the database.
    if (cdsPedidosECommerce.rowCount() > 0) return true;
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, kSqlPendente, &tr);
    q.bind("PERFIL", PerfilIntegracao);
    return q.queryOne(tr).has_value();
}

bool TdmPedidos::PedidoJaProcessado(const std::string& pNumPed, std::int32_t pIntegracao, std::int32_t pPerfil)
{
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, kSqlPedidoJaProcessado, &tr);
    q.bind("INTEGRACAO", pIntegracao).bind("PERFIL", pPerfil).bind("NUM_PEDIDO", pNumPed);
    return q.queryOne(tr).has_value();
}

std::optional<std::int64_t> TdmPedidos::IdEPedido(const std::string& pNumPed, std::int32_t pPerfil)
{
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, kSqlIdEPedido, &tr);
    q.bind("PERFIL", pPerfil).bind("NUM_PEDIDO", pNumPed);
    auto row = q.queryOne(tr);
    if (!row) return std::nullopt;
    // The number is not checked against the integration, unlike in PedidoJaProcessado.
    return (*row)["ID_PE"].asInt();
}

// An unset status keeps the stored one through coalesce, while the original content is always
// replaced.
void TdmPedidos::RenovarEPedido(std::int64_t idEPedido, const TEPedido& pedido)
{
    db::Attachment& att = dm_->fdConKVR();
    comRepeticao([&] {
        db::Transaction tr(att);
        db::Statement q(att,
                        "update E_PEDIDOS set CONTEUDO_ORIG_PE = :CONTEUDO,\n"
                        "  STATUS_ECOMMERCE_PE = coalesce(cast(:STATUS as varchar(30)), STATUS_ECOMMERCE_PE)\n"
                        "where ID_PE = :ID_PE",
                        &tr);
        q.bind("CONTEUDO", pedido.ConteudoOrig)
            .bind("STATUS", cortado(pedido.StatusECommerce, 30))
            .bind("ID_PE", idEPedido);
        q.execute(tr);
        tr.commit();
        return true;
    });
}

// Returns false when the staged row is gone or the order id is already linked, and true once the
// link is committed.
bool TdmPedidos::AddEPedidoOrders(std::int64_t IdEPedido, const std::string& IdOrder)
{
    db::Attachment& att = dm_->fdConKVR();
    return comRepeticao([&] {
        db::Transaction tr(att);
        // The lock makes a second download wait, so its existence check sees the first download's
        // committed link.
        db::Statement trava(att, kSqlTravarEPedido, &tr);
        trava.bind("ID_PE", IdEPedido);
        if (!trava.queryOne(tr)) return false;
        db::Statement existe(att, kSqlExisteOrder, &tr);
        existe.bind("ID_PE", IdEPedido).bind("ID_ORDER", IdOrder);
        if (existe.queryOne(tr)) return false;
        db::Statement ins(att, kSqlIncluirOrder, &tr);
        ins.bind("ID_PE", IdEPedido).bind("ID_ORDER", IdOrder);
        ins.execute(tr);
        tr.commit();
        return true;
    });
}

// Returns nullopt, without writing anything, when the profile already has this marketplace number.
// Otherwise it returns the new ID_PE, and the caller commits.
std::optional<std::int64_t> TdmPedidos::incluir(db::Transaction& tr, const TEPedido& p,
                                                const std::vector<TEPedidoItem>& itens,
                                                const std::vector<std::string>& orders)
{
    db::Attachment& att = tr.attachment();
    db::Statement existe(att, kSqlIdEPedido, &tr);
    existe.bind("PERFIL", p.Perfil).bind("NUM_PEDIDO", p.Numero);
    if (existe.queryOne(tr)) return std::nullopt;

    db::Statement ins(att, kSqlIncluirEPedido, &tr);
    ins.bind("INTEGRACAO", p.Integracao)
        .bind("PERFIL", p.Perfil)
        .bind("NUM_PEDIDO", p.Numero)
        .bind("DATA_SINC", db::Timestamp::now())
        .bind("DATA_EMISSAO", p.DataEmissao)
        .bind("ENVIAR_ATE", p.EnviarAte)
        .bind("ENVIAR_APARTIR", p.EnviarAPartir)
        .bind("STATUS_ECOMMERCE", cortado(p.StatusECommerce, 30))
        .bind("CONTEUDO_ORIG", p.ConteudoOrig)
        .bind("CNPJ_CPF", cortado(p.CnpjCpf, 14))
        .bind("NOME", cortado(p.Nome, 100))
        .bind("EMAIL", cortado(p.Email, 200))
        .bind("VALOR_TOTAL", p.ValorTotal.rounded(8))
        .bind("VALOR_RECEBER", p.ValorReceber.rounded(8))
        .bind("VALOR_DESCTO", p.ValorDescto.rounded(2))
        .bind("CUSTO_ENTREGA", p.CustoEntrega.rounded(2))
        .bind("VALOR_TARIFA", p.ValorTarifa ? db::Value(p.ValorTarifa->rounded(8)) : db::Value())
        .bind("ETIQ_STATUS", texto::esquerda(p.EtiqStatus, 20))
        .bind("TRACKING_NUMBER", cortado(p.TrackingNumber, 60))
        .bind("PRIM_COD_CLASS_DEST", cortado(p.PrimCodClassDest, 50))
        .bind("SEG_COD_CLASS_DEST", cortado(p.SegCodClassDest, 50));
    ins.execute(tr);
    std::int64_t novo = ins.current()["ID_PE"].asInt();

    // Items are written under the new id before the order ids, in the same transaction.
    for (const auto& i : itens) IncluirEPedidoItem(tr, novo, i);
    std::set<std::string> vistos;
    if (!orders.empty()) {
        db::Statement ord(att, kSqlIncluirOrder, &tr);
        for (const auto& o : orders) {
            // A repeated order id is written only once.
            if (!vistos.insert(o).second) continue;
            ord.bind("ID_PE", novo).bind("ID_ORDER", o);
            ord.execute(tr);
        }
    }
    if (p.Auditar)
        dm_->GravarLog(std::to_string(p.Perfil) + "|" + p.Numero, "E_PEDIDOS", "INSERIDO", "INSERIDO", "INSERIDO", tr);
    return novo;
}

std::optional<std::int64_t> TdmPedidos::IncluirEPedido(const TEPedido& p, const std::vector<TEPedidoItem>& itens,
                                                       const std::vector<std::string>& orders)
{
    db::Attachment& att = dm_->fdConKVR();
    auto id = comRepeticao([&]() -> std::optional<std::int64_t> {
        db::Transaction tr(att);
        auto novo = incluir(tr, p, itens, orders);
        // Only a new row is committed, and when the number was already staged nothing is written.
        if (novo) tr.commit();
        return novo;
    });
    // Only a newly staged number is added to PedidosIncluidos.
    if (id) PedidosIncluidos.push_back(p.Numero);
    return id;
}

// All orders are staged in one transaction, without items or order ids, and the count of new ones
// is returned.
std::size_t TdmPedidos::IncluirEPedidos(const std::vector<TEPedido>& pedidos)
{
    db::Attachment& att = dm_->fdConKVR();
    db::CacheComandos cache(att);
    std::vector<std::string> novos = comRepeticao([&] {
        // r is rebuilt on each attempt, so after a retry it lists only what the final, committed
        // attempt inserted.
        std::vector<std::string> r;
        db::Transaction tr(att);
        for (const TEPedido& p : pedidos)
            if (incluir(tr, p, {}, {})) r.push_back(p.Numero);
        tr.commit();
        return r;
    });
    PedidosIncluidos.insert(PedidosIncluidos.end(), novos.begin(), novos.end());
    return novos.size();
}

std::vector<db::Row> TdmPedidos::AbrirEPedidosItens(db::Transaction& tr, std::int64_t idEPedido)
{
    db::Statement q(tr.attachment(), kSqlItensDoPedido, &tr);
    q.bind("ID_PE", idEPedido);
    return q.query(tr);
}

std::vector<std::int64_t> TdmPedidos::GravarEPedidosItens(db::Transaction& tr, std::int64_t idEPedido,
                                                         const std::vector<TEPedidoItem>& itens)
{
    // Each item takes the row that held the same marketplace item (then any
    // row left over, in order), so the lines and reservations linked to a
    // staged item keep pointing at it.
    std::vector<db::Row> existentes = AbrirEPedidosItens(tr, idEPedido);
    // For example, with stored rows keyed A, B, C and items keyed B, D: B takes row 1, D takes the
    // first free row 0 and rewrites it, and row 2 is left unused.
    std::vector<bool> usado(existentes.size(), false);
    std::vector<std::optional<std::size_t>> destino(itens.size());
    for (std::size_t i = 0; i < itens.size(); ++i) {
        const std::string chave = chaveItem(itens[i]);
        for (std::size_t e = 0; e < existentes.size(); ++e)
            if (!usado[e] && chaveItem(existentes[e]) == chave) {
                usado[e] = true;
                destino[i] = e;
                break;
            }
    }
    std::size_t livre = 0;
    for (auto& d : destino) {
        if (d) continue;
        while (livre < existentes.size() && usado[livre]) ++livre;
        // Once no stored row is free, the remaining unmatched items get no target and are inserted
        // as new rows.
        if (livre == existentes.size()) break;
        usado[livre] = true;
        d = livre;
    }

    std::vector<std::int64_t> ids;
    db::Statement atualizar(tr.attachment(), kSqlAtualizarItem, &tr);
    for (std::size_t i = 0; i < itens.size(); ++i) {
        if (!destino[i]) {
            ids.push_back(IncluirEPedidoItem(tr, idEPedido, itens[i]));
            continue;
        }
        const std::int64_t id = existentes[*destino[i]]["ID_PI"].asInt();
        vincularItem(atualizar, itens[i]);
        atualizar.bind("ID_PI", id);
        atualizar.execute(tr);
        // The ids come back in the order of itens, whether each row was updated or inserted.
        ids.push_back(id);
    }
    // An item the order no longer has goes, unless an ERP line is linked to
    // it: the link must never point at a row that is gone.
    db::Statement vinculado(tr.attachment(), kSqlItemVinculado, &tr);
    db::Statement excluir(tr.attachment(), kSqlExcluirItem, &tr);
    for (std::size_t e = 0; e < existentes.size(); ++e) {
        if (usado[e]) continue;
        const std::int64_t id = existentes[e]["ID_PI"].asInt();
        vinculado.bind("ID_PI", id);
        // A linked row that is not used stays in place with its old content.
        if (vinculado.queryOne(tr)) continue;
        excluir.bind("ID_PI", id);
        excluir.execute(tr);
    }
    return ids;
}

std::int64_t TdmPedidos::IncluirEPedidoItem(db::Transaction& tr, std::int64_t idEPedido, const TEPedidoItem& i)
{
    db::Statement item(tr.attachment(), kSqlIncluirItem, &tr);
    item.bind("ID_PE", idEPedido);
    vincularItem(item, i);
    item.execute(tr);
    // The new ID_PI is read from the RETURNING clause.
    return item.current()["ID_PI"].asInt();
}

void TdmPedidos::MarcarItemInvalido(db::Transaction& tr, std::int64_t idItem)
{
    db::Statement q(tr.attachment(), kSqlItemInvalido, &tr);
    q.bind("ID_PI", idItem);
    q.execute(tr);
}

void TdmPedidos::ExcluirEPedidosPagtoInfo(db::Transaction& tr, std::int64_t idEPedido)
{
    db::Statement q(tr.attachment(), kSqlExcluirPagtoInfo, &tr);
    q.bind("ID_PE", idEPedido);
    q.execute(tr);
}

void TdmPedidos::IncluirEPedidoPagtoInfo(db::Transaction& tr, std::int64_t idEPedido, const TEPedidoPagtoInfo& info)
{
    db::Statement q(tr.attachment(), kSqlIncluirPagtoInfo, &tr);
    q.bind("ID_PE", idEPedido)
        .bind("METODO", texto::esquerda(info.Metodo, 100))
        .bind("DOCUMENTO", texto::esquerda(info.DocumentoProcessador, 20))
        .bind("BANDEIRA", texto::esquerda(info.Bandeira, 50))
        .bind("TRANSACAO", texto::esquerda(info.IdTransacao, 50));
    // Texts are cut to their column lengths, and the rows deleted by ExcluirEPedidosPagtoInfo are
    // not affected.
    q.execute(tr);
}

void TdmPedidos::AtualizaStatusPedidoEcommerce(db::Transaction& tr, std::int32_t pPerfil, const std::string& pPedido,
                                               const std::string& pStatus)
{
    db::Statement q(tr.attachment(), kSqlAtualizaStatus, &tr);
    q.bind("STATUS", texto::esquerda(pStatus, 30)).bind("PERFIL", pPerfil).bind("NUM_PEDIDO", pPedido);
    q.execute(tr);
}

void TdmPedidos::GravarEPedido(db::Transaction& tr, int row)
{
    const db::MemDataSet& ds = fdQryEPed;
    // A NULL value is kept as NULL, and only non-null texts are cut.
    auto textoCortado = [&](const char* campo, std::size_t n) -> db::Value {
        const db::Value& v = ds.value(row, campo);
        if (v.isNull()) return v;
        return texto::esquerda(v.asString(), n);
    };
    db::Statement q(tr.attachment(), kSqlGravarEPedido, &tr);
    q.bind("STATUS", textoCortado("STATUS_ECOMMERCE_PE", 30))
        .bind("CONTEUDO", ds.value(row, "CONTEUDO_ORIG_PE"))
        .bind("EMISSAO", ds.value(row, "DATA_EMISSAO_PE"))
        .bind("CNPJ_CPF", textoCortado("CNPJ_CPF_CLI_PE", 14))
        .bind("NOME", textoCortado("NOME_CLI_PE", 100))
        .bind("VALOR_TOTAL", ds.value(row, "VALOR_TOTAL_PEDIDO_PE"))
        .bind("VALOR_RECEBER", ds.value(row, "VALOR_RECEBER_PEDIDO_PE"))
        .bind("VALOR_DESCTO", ds.value(row, "VALOR_DESCTO_PE"))
        .bind("CUSTO_ENTREGA", ds.value(row, "VR_CUSTO_ENTREGA_PE"))
        .bind("ENVIAR_ATE", ds.value(row, "ENVIAR_ATE_PE"))
        .bind("MOTIVO", textoCortado("MOTIVO_CANCELAMENTO_PE", 500))
        .bind("COD_CLI", ds.value(row, "COD_CLI_PE"))
        .bind("NUM_PEDVENDA", ds.value(row, "NUM_PEDVENDA_PE"))
        .bind("PLP_NUMBER", textoCortado("PLP_NUMBER_PE", 100))
        .bind("PRIM_COD_CLASS_DEST", textoCortado("PRIM_COD_CLASS_DEST_PE", 50))
        .bind("ID_PE", ds.value(row, "ID_PE"));
    q.execute(tr);
}

void TdmPedidos::AtualizarDataPedidos(std::int32_t pPerfil, const db::Timestamp& data)
{
    db::Attachment& att = dm_->fdConKVR();
    comRepeticao([&] {
        db::Transaction tr(att);
        db::Statement q(att, kSqlAtualizarDataPedidos, &tr);
        q.bind("DATA", data).bind("PERFIL", pPerfil);
        q.execute(tr);
        tr.commit();
        // The lambda returns a dummy value because comRepeticao returns whatever passo returns.
        return 0;
    });
}

std::string TdmPedidos::VerificaDuplicidade(const std::string& pNumPedido, std::int32_t pPerfilIntegracao)
{
    // The check runs in its own read-only transaction, and the rows it reads are not locked.
    db::Transaction tr(dm_->fdConKVR(), db::Transaction::Mode::ReadOnly);
    return VerificaDuplicidade(tr, pNumPedido, pPerfilIntegracao);
}

std::string TdmPedidos::VerificaDuplicidade(db::Transaction& tr, const std::string& pNumPedido,
                                            std::int32_t pPerfilIntegracao)
{
    dm_->AddLogFile("MPErrorLog.log", "Verificando duplicaidade Pedido: " + pNumPedido);
    // A number longer than the query's 100-character cast returns empty without querying, the same
    // answer as "no duplicate".
    if (texto::comprimento(pNumPedido) > kMaiorNumPedCli) return {};
    db::Statement q(tr.attachment(), kSqlVerificaDuplicidade, &tr);
    q.bind("NUMPEDCLI", pNumPedido).bind("PERFIL", pPerfilIntegracao);
    auto row = q.queryOne(tr);
    // The empty string means that no ERP order of the profile has this customer order number.
    return row ? (*row)["NUM_PV"].asString() : std::string();
}

std::vector<std::string> TdmPedidos::SQLPedidos(const std::string& op, std::int32_t perfil,
                                                const TTracosMarketplace& tracos)
{
    // The profile is a number of the program, never outside text: callers
    // append their own lines and open the text as it is.
    std::vector<std::string> l = {
        "SELECT E.*, (SELECT * FROM SITUACAO_PEDIDO_DESC( (SELECT * FROM SITUACAO_PEDIDO(E.NUM_PEDVENDA_PE) ) )) SIT_KVR, ",
        " (SELECT FIRST 1 N.DOCTO_NS NFE FROM NOTASAI_PEDVEND NP INNER JOIN NOTASAI N ON N.DOCTO_NS = NP.NUMNOTA_NP AND "
        "N.SERIE_NS = NP.SERIENOTA_NP AND N.FILIAL_NS = NP.FILIAL_NP AND N.TPNOTA_NS = 'V' ",
        "   WHERE NP.NUMPED_NP = E.NUM_PEDVENDA_PE) NFE ",
        "FROM E_PEDIDOS E where ID_PERFIL_INTEGRACAO_PE = " + std::to_string(perfil),
    };
    // Each operation on orders of the ERP ends with the statuses the
    // marketplace lets it take and the orders that still have a live line.
    auto fim = [&] {
        // The status line is added only when the marketplace restricts statuses for this
        // operation.
        if (std::string s = linhaStatus(op, tracos); !s.empty()) l.push_back(s);
        l.push_back(kItensAtivos);
    };
    // Each operation adds its own filter. An operation not listed gets only the base lines, and
    // "Atualizar Dados Cliente" gets no status or live-line filter.
    if (op == "Enviar Dados NFe") {
        l.push_back(kPedidoERP);
        l.push_back(" AND ((NF_ENVIADA_PE IS NULL) OR (NF_ENVIADA_PE = 'N')) ");
        fim();
    } else if (op == "Gerar Rastreio") {
        l.push_back(" AND ( (COALESCE(ETIQ_STATUS_PE,'NEW') = 'NEW') OR (COALESCE(ETIQ_STATUS_PE,'NEW') = 'FAILED') )");
        l.push_back(kPedidoERP);
        l.push_back(" AND ( ((TRACKING_NUMBER_PE = '') OR (TRACKING_NUMBER_PE IS NULL)) OR ((TRACKING_NUMBER_PE <> '') AND "
                    "(PRIM_COD_CLASS_DEST_PE = 'SELLER')) OR    (COALESCE(ETIQ_STATUS_PE,'NEW') = 'FAILED') ) ");
        fim();
    } else if (op == "Atualizar Rastreio") {
        // When the marketplace lists label states that never carry a tracking number, only labels
        // outside those states and without content are selected. Otherwise the fixed rule on
        // CANT_PRINT, READY and CLEARED is used.
        if (!tracos.etiquetasSemRastreio.empty())
            l.push_back(" AND ((E.ETIQ_STATUS_PE NOT IN (" + listaSql(tracos.etiquetasSemRastreio) +
                        ")) AND (COALESCE(ETIQ_CONTEUDO_PE,'') = '')) ");
        else
            l.push_back(" AND ( (COALESCE(ETIQ_STATUS_PE,'NEW') <> 'CANT_PRINT') AND (((COALESCE(ETIQ_STATUS_PE,'NEW') <> "
                        "'READY') AND (COALESCE(ETIQ_STATUS_PE,'NEW') <> 'CLEARED') ) OR ((COALESCE(ETIQ_STATUS_PE,'NEW') = "
                        "'READY') AND (COALESCE(ETIQ_CONTEUDO_PE,'') = '')))) ");
        l.push_back(kPedidoERP);
        fim();
    } else if (op == "Salvar Etiquetas" || op == "Agendar Envio") {
        // These two operations do not add kPedidoERP, so they are not limited to numbers starting
        // with "EC".
        l.push_back(" AND ETIQ_STATUS_PE = 'READY' ");
        fim();
    } else if (op == "Atualizar Dados Cliente") {
        l.push_back(" AND COD_CLI_PE > 0 ");
    }
    return l;
}

// ---- reading rules -----------------------------------------------------------


}  // namespace nmp::orders
