/*
 * Handles post-sale work over staged marketplace order rows held in memory. TPedidosPosVenda pairs
 * those rows with E_PEDIDOS: it writes each change to the table and mirrors it into the row. It
 * records each row's outcome in the row's result field or, when running as a thread, in
 * ThreadLog.log. PercorrerLinhas walks the rows with cancellation, progress and skip rules, and
 * the invoice and tracking steps run inside ComReivindicacao, which locks and re-reads a row
 * without waiting, so a row another run holds is skipped. The rest applies status replies, imports
 * invoice keys, cancels uninvoiced ERP orders, stores labels and keeps the warehouse, delivery
 * option and carrier lists in step.
 */
#include "fulfilment/core/PosVenda.h"

#include "fulfilment/core/Etiquetas.h"
#include "fulfilment/core/NotaFiscal.h"
#include "orders/core/Pedidos.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace nmp::fulfilment {

namespace fs = std::filesystem;

namespace {

// The claim of a staged row re-reads what another run may have written
// meanwhile; NOWAIT, so that a row in another run's hands is left to it
// instead of waiting on its request to the marketplace.
constexpr const char* kSqlReivindicar =
    "select NF_ENVIADA_PE, CHAVE_NFE_PE, STATUS_ECOMMERCE_PE, ETIQ_STATUS_PE, TRACKING_NUMBER_PE, PLP_NUMBER_PE "
    "from E_PEDIDOS where ID_PE = :ID_PE with lock";

// The status refresh's claim: the invoice mark as it stands now.
constexpr const char* kSqlReivindicarStatus =
    "select NF_ENVIADA_PE, CHAVE_NFE_PE from E_PEDIDOS where ID_PE = :ID_PE with lock";

// Cancels every item of the ERP order, stamping the current time and the reason 'EC'.
constexpr const char* kSqlCancelarItens =
    "UPDATE ITENSPV I SET I.STATUS_IT = 'C', I.DTCANCELA_IT = CURRENT_TIMESTAMP, I.MOTCANC_IT = 'EC' "
    "WHERE I.PEDIDO_IT = :PEDIDO";
// Removes the outgoing stock movements recorded under the order's number by the user NORVIKMP.
constexpr const char* kSqlDevolverReservas =
    "DELETE FROM PROD_ESTOQUE_MOV P WHERE P.DOCTO_MV = :PEDIDO AND P.ENTSAI_MV = 'S' AND P.USUARIO_MV = 'NORVIKMP' ";

// An invoice the marketplace holds, found by the order's number in the
// profile (the key import reads orders, not staged rows).
constexpr const char* kSqlChaveImportada =
    "UPDATE E_PEDIDOS E SET E.NF_ENVIADA_PE = 'S', E.CHAVE_NFE_PE = :CHAVE WHERE E.NUM_PEDIDO_PE = :PEDIDO AND "
    "E.ID_PERFIL_INTEGRACAO_PE = :PERFIL";

// Changes an item's id only while the item still holds IdAnterior, so a reply applied twice, or
// after another change, matches no row.
constexpr const char* kSqlIdItem =
    "UPDATE E_PEDIDOS_ITENS I SET I.ITEM_ID_PI = :ID WHERE I.ID_PEDIDOS_PI = :ID_PE AND I.SKU_PI = :SKU AND "
    "I.COD_VARIACAO_PI = :VARIACAO AND I.ITEM_ID_PI = :ID_ANTERIOR";

// Resets a row to no label, with status "NEW".
constexpr const char* kSqlLimparEtiqueta =
    "UPDATE E_PEDIDOS E SET E.ETIQ_TIPO_PE = NULL, E.ETIQ_CONTEUDO_PE = NULL, E.ETIQ_STATUS_PE = 'NEW' "
    "WHERE E.ID_PE = :ID_PE";

// A reference list of a profile: rows keyed by the marketplace's code
// under their parent (the profile, a warehouse, a delivery option).
struct TTabelaReferencia {
    const char* tabela;
    const char* id;
    const char* pai;
    // The column holding the marketplace's code, which is the key that matches a listed item to
    // its row.
    const char* codigo;
    const char* descricao;
    const char* tipo;  // null: the table keeps no type
    // The generator that gives a new row its id.
    const char* gerador;
};

// Channels and warehouses sit under the profile, delivery options under a warehouse, and carriers
// under a delivery option. Channels and carriers store no type.
constexpr TTabelaReferencia kCanais = {"E_CANAL_TRANSPORTE", "ID_CT", "ID_PERFIL_INTEGRACAO_CT", "COD_CANAL_TRANSPORTE_CT",
                                       "DESCRICAO_CT", nullptr, "GEN_E_CANAL_TRANSPORTE_ID"};
constexpr TTabelaReferencia kArmazens = {"E_ARMAZEM", "ID_AR", "ID_PERFIL_INTEGRACAO_AR", "COD_ARMAZEM_AR",
                                         "DESCRICAO_AR", "TIPO_AR", "GEN_E_ARMAZEM_ID"};
constexpr TTabelaReferencia kOpcoesEntrega = {"E_ARMAZEM_OPCAO_ENTREGA", "ID_AE", "ID_ARMAZEM_AE", "ID_OPCAO_ENTREGA_AE",
                                              "DESCRICAO_AE", "TIPO_AE", "GEN_E_ARMAZEM_ENTREGA_ID"};
constexpr TTabelaReferencia kTransportadoras = {"E_ARMAZEM_OPCAO_ENT_TRANSP", "ID_AT", "ID_ARMAZEM_OPCAO_ENTREGA_AT",
                                                "ID_TRANSPORTE_AT", "DESCRICAO_AT", nullptr,
                                                "GEN_E_ARMAZEM_OPCAO_ENT_TRANSP"};

// The rows of one parent in a reference table, kept in step with what a
// marketplace lists: a known code gets the new name, a new one is added once
// (also when the list repeats it). Table and column names are the program's
// constants above; every value is bound.
class TListaReferencia {
public:
    // Loads every row of the parent once into conhecidos_, as code to (id, name), so Salvar needs
    // no query for a known code. If the table holds a code twice, the row read last wins.
    TListaReferencia(db::TdmPrinc& dm, db::Transaction& tr, const TTabelaReferencia& t, std::int64_t pai)
        : dm_(dm), tr_(tr), t_(t), pai_(pai)
    {
        db::Statement q(tr.attachment(),
                        std::string("SELECT ") + t.id + ", " + t.codigo + ", " + t.descricao + " FROM " + t.tabela +
                            " WHERE " + t.pai + " = :PAI",
                        &tr);
        q.bind("PAI", pai);
        for (const auto& r : q.query(tr)) conhecidos_[r[1].asString()] = {r[0].asInt(), r[2].asString()};
    }

    /// The row id of the item, added when new.
    std::int64_t Salvar(const TItemReferencia& item)
    {
        // A known code is updated only when its name changed. A new code gets a generator id, is
        // inserted and is added to the map, so a code repeated in the same list is inserted and
        // counted once.
        auto it = conhecidos_.find(item.Codigo);
        if (it != conhecidos_.end()) {
            if (it->second.second != item.Descricao) {
                db::Statement q(tr_.attachment(),
                                std::string("UPDATE ") + t_.tabela + " SET " + t_.descricao + " = :DESCRICAO WHERE " +
                                    t_.id + " = :ID",
                                &tr_);
                q.bind("DESCRICAO", item.Descricao).bind("ID", it->second.first);
                q.execute(tr_);
                it->second.second = item.Descricao;
            }
            return it->second.first;
        }
        const std::int64_t id = dm_.getNewGen(t_.gerador, &tr_.attachment());
        // Example for kCanais, which has no type: INSERT INTO E_CANAL_TRANSPORTE (ID_CT,
        // ID_PERFIL_INTEGRACAO_CT, COD_CANAL_TRANSPORTE_CT, DESCRICAO_CT) VALUES (:ID, :PAI,
        // :CODIGO, :DESCRICAO).
        std::string sql = std::string("INSERT INTO ") + t_.tabela + " (" + t_.id + ", " + t_.pai + ", " + t_.codigo + ", " +
                          t_.descricao + (t_.tipo ? std::string(", ") + t_.tipo : "") +
                          ") VALUES (:ID, :PAI, :CODIGO, :DESCRICAO" + (t_.tipo ? ", :TIPO" : "") + ")";
        db::Statement q(tr_.attachment(), sql, &tr_);
        q.bind("ID", id).bind("PAI", pai_).bind("CODIGO", item.Codigo).bind("DESCRICAO", item.Descricao);
        if (t_.tipo) q.bind("TIPO", item.Tipo);
        q.execute(tr_);
        conhecidos_[item.Codigo] = {id, item.Descricao};
        ++novos_;
        return id;
    }
    // Counts the rows this list inserted; renamed rows are not counted.
    int Novos() const { return novos_; }

private:
    db::TdmPrinc& dm_;
    // Borrowed from the caller. The list writes through this transaction and never commits it.
    db::Transaction& tr_;
    const TTabelaReferencia& t_;
    std::int64_t pai_;
    std::map<std::string, std::pair<std::int64_t, std::string>> conhecidos_;
    int novos_ = 0;
};

// Checks the column names that Gravar splices into SQL: the name must be non-empty and hold only
// letters, digits and underscores. Example: "ETIQ_STATUS_PE" passes, and "X = 1" fails on its
// spaces.
bool nomeDeColuna(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

// A result counts as a failure when it contains any of these phrases anywhere, with case
// mattering. Example: "Erro ao enviar os dados da NFe: ..." matches "Erro ", and "Dados da NFe
// enviados." matches none.
bool ResultadoDeFalha(const std::string& r)
{
    for (const char* t : {"Erro ", "Erro:", "Não foi possível", "Não foi encontrado", "Tente novamente"})
        if (r.find(t) != std::string::npos) return true;
    return false;
}

// resultado_ is the result field that orders::CampoResultado picks for these rows. In thread mode,
// outcomes go to the log instead.
TPedidosPosVenda::TPedidosPosVenda(db::TdmPrinc& dm, db::MemDataSet& linhas, bool thread)
    : dm_(&dm), linhas_(&linhas), thread_(thread), resultado_(orders::CampoResultado(linhas))
{
}

// A column absent from the rows reads as empty text.
std::string TPedidosPosVenda::Texto(int row, const char* campo) const
{
    if (linhas_->fieldIndex(campo) < 0) return {};
    return linhas_->value(row, campo).asString();
}

std::int64_t TPedidosPosVenda::Id(int row) const { return linhas_->value(row, "ID_PE").asInt(); }

// Linear search by Numero; the first match wins, and -1 means none.
int TPedidosPosVenda::Linha(const std::string& numero) const
{
    for (int i = 0; i < linhas_->rowCount(); ++i)
        if (Numero(i) == numero) return i;
    return -1;
}

std::vector<std::string> TPedidosPosVenda::Numeros() const
{
    std::vector<std::string> r;
    for (int i = 0; i < linhas_->rowCount(); ++i) r.push_back(Numero(i));
    return r;
}

// In thread mode only textoThread is logged and the row is left alone. Otherwise texto replaces
// the row's result.
void TPedidosPosVenda::Definir(int row, const std::string& texto, const std::string& textoThread)
{
    if (thread_)
        LogThread(textoThread);
    else
        linhas_->setValue(row, resultado_, texto);
}

// Appends to the existing result instead of replacing it. The caller supplies any leading space.
void TPedidosPosVenda::Acrescentar(int row, const std::string& texto, const std::string& textoThread)
{
    if (thread_)
        LogThread(textoThread);
    else
        linhas_->setValue(row, resultado_, Resultado(row) + texto);
}

// Adds the leading space itself. With comPedido it first logs the order number, which happens only
// in thread mode, since LogThread does nothing otherwise.
void TPedidosPosVenda::AcrescentarResultado(int row, const std::string& texto, bool comPedido)
{
    if (comPedido) LogThread("Pedido: " + Numero(row));
    Acrescentar(row, " " + texto, "Resultado: " + texto);
}

std::string TPedidosPosVenda::Resultado(int row) const { return linhas_->value(row, resultado_).asString(); }

// Uses its own transaction and commits it at once. The other overload writes inside a caller's
// transaction.
void TPedidosPosVenda::Gravar(int row, const TColunas& colunas)
{
    db::Transaction tr(dm_->fdConKVR());
    Gravar(tr, row, colunas);
    tr.commit();
}

// Builds "update E_PEDIDOS set A = :A, B = :B where ID_PE = :ID_PE", binds each value under its
// column's name, then copies each value into the in-memory row where that column exists. An empty
// list writes nothing. A bad name throws logic_error before any SQL runs.
void TPedidosPosVenda::Gravar(db::Transaction& tr, int row, const TColunas& colunas)
{
    if (colunas.empty()) return;
    std::string sql = "update E_PEDIDOS set ";
    for (std::size_t i = 0; i < colunas.size(); ++i) {
        if (!nomeDeColuna(colunas[i].first)) throw std::logic_error("Coluna inválida: " + colunas[i].first);
        sql += (i ? ", " : "") + colunas[i].first + " = :" + colunas[i].first;
    }
    sql += " where ID_PE = :ID_PE";
    db::Statement q(tr.attachment(), sql, &tr);
    for (const auto& [coluna, valor] : colunas) q.bind(coluna, valor);
    q.bind("ID_PE", Id(row));
    q.execute(tr);
    for (const auto& [coluna, valor] : colunas)
        if (linhas_->fieldIndex(coluna) >= 0) linhas_->setValue(row, coluna, valor);
}

void TPedidosPosVenda::DefinirCampo(int row, const char* campo, const db::Value& valor)
{
    if (linhas_->fieldIndex(campo) >= 0) linhas_->setValue(row, campo, valor);
}

// Opens a ReadCommitted transaction that does not wait on locks, then locks and re-reads the row.
// A concurrency conflict is logged, the row is marked kEmProcessamento and false is returned; any
// other error is rethrown. A row gone from the table gives false without calling passo. passo may
// commit on its own; otherwise the transaction is committed here.
bool TPedidosPosVenda::ComReivindicacao(int row, const std::function<void(TReivindicacao&)>& passo)
{
    db::Transaction tr(dm_->fdConKVR(), db::Transaction::Mode::ReadCommitted, false);
    std::optional<db::Row> atual;
    try {
        db::Statement q(tr.attachment(), kSqlReivindicar, &tr);
        q.bind("ID_PE", Id(row));
        atual = q.queryOne(tr);
    } catch (const std::exception& e) {
        if (!orders::conflitoConcorrente(e)) throw;
        LogErro("Pedido " + Numero(row) + " em uso por outra estação: " + e.what());
        Definir(row, kEmProcessamento, kEmProcessamento + " " + Numero(row));
        return false;
    }
    if (!atual) return false;
    // Copies each column of the locked read into the row by name, skipping any column the rows
    // lack, so passo sees what another run may have written.
    for (std::size_t i = 0; i < atual->size(); ++i) DefinirCampo(row, atual->columns()[i].name.c_str(), (*atual)[i]);
    TReivindicacao r(*this, tr, row);
    passo(r);
    if (tr.active()) tr.commit();
    return true;
}

// Logs in thread mode and outside it alike.
void TPedidosPosVenda::LogErro(const std::string& texto) const { dm_->AddLogFile("MPErrorLog.log", texto); }

// Does nothing outside thread mode.
void TPedidosPosVenda::LogThread(const std::string& texto) const
{
    if (thread_) dm_->AddLogFile("ThreadLog.log", texto);
}

// Considers only ERP orders numbered "EC..." and not already "Cancelado", and cancels only when
// the lookup succeeded and found no invoice. The item cancellation, the ERP log entry and the
// stock movement removal go in one transaction. SIT_KVR in the row changes only after the commit.
bool CancelarPedidoSemNota(TPedidosPosVenda& p, int row)
{
    const std::string pedido = p.Texto(row, "NUM_PEDVENDA_PE");
    if (pedido.rfind("EC", 0) != 0 || p.Texto(row, "SIT_KVR") == "Cancelado") return false;
    const TDadosNFe nfe = BuscarDadosNFe(p.dm(), p.dm().fdConKVR(), pedido);
    // A lookup that failed says nothing about the invoice: the order may
    // well be invoiced, and cancelling its items would lose them.
    if (nfe.NumeroNF != "0" || nfe.Pedido == kPedidoErro) return false;
    db::Transaction tr(p.dm().fdConKVR());
    db::Statement itens(tr.attachment(), kSqlCancelarItens, &tr);
    itens.bind("PEDIDO", pedido);
    itens.execute(tr);
    p.dm().GravarLog(pedido, "PEDVENDA", "CANCELADO", "PEDIDO CANCELADO PELO NORVIKMP", "", tr);
    db::Statement reservas(tr.attachment(), kSqlDevolverReservas, &tr);
    reservas.bind("PEDIDO", pedido);
    reservas.execute(tr);
    tr.commit();
    p.DefinirCampo(row, "SIT_KVR", db::Value("Cancelado"));
    return true;
}

// nfeEnviada "S" keeps rows marked sent. "N" keeps rows not marked, nulls included through IS
// DISTINCT FROM, and any other value keeps both. A blank or all-space pedido adds no order filter.
void PesquisarPedidosImportarDadosNFe(db::TdmPrinc& dm, db::MemDataSet& cds, std::int32_t perfil,
                                      const std::string& pedido, const std::string& nfeEnviada,
                                      const std::optional<db::Date>& dataFim, const std::optional<db::Date>& dataIni)
{
    std::string sql = "select * from E_PEDIDOS where ID_PERFIL_INTEGRACAO_PE = :PERFIL ";
    if (nfeEnviada == "S") sql += " AND NF_ENVIADA_PE = 'S'";
    if (nfeEnviada == "N") sql += " AND NF_ENVIADA_PE IS DISTINCT FROM 'S'";
    const bool comPedido = pedido.find_first_not_of(' ') != std::string::npos;
    if (comPedido) sql += " AND NUM_PEDIDO_PE = :PEDIDO ";
    if (dataIni) sql += " AND DATA_EMISSAO_PE >= :DATAINI ";
    if (dataFim) sql += " AND DATA_EMISSAO_PE <= :DATAFIM ";
    sql += " ORDER BY ID_PE";
    // The five columns are added only when cds lacks NUM_PEDIDO_PE, so later calls append to the
    // same layout.
    if (cds.fieldIndex("NUM_PEDIDO_PE") < 0) {
        cds.addField("NUM_PEDIDO_PE", db::FieldType::String, 50);
        cds.addField("DATA_EMISSAO_PE", db::FieldType::Timestamp);
        cds.addField("NUM_PEDVENDA_PE", db::FieldType::String, 10);
        cds.addField("CHAVE_NFE_PE", db::FieldType::String, 50);
        cds.addField("ID_SHIPMENT", db::FieldType::String, 50);
    }
    db::Attachment& att = dm.fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, sql, &tr);
    q.bind("PERFIL", perfil);
    if (comPedido) q.bind("PEDIDO", pedido);
    // The dates become whole-day bounds, dataIni at 00:00:00 and dataFim at 23:59:59, so both end
    // days are included.
    if (dataIni) q.bind("DATAINI", db::Timestamp{*dataIni, db::Time{}});
    if (dataFim) q.bind("DATAFIM", db::Timestamp{*dataFim, db::Time{23, 59, 59, 0}});
    // ID_SHIPMENT is filled from PRIM_COD_CLASS_DEST_PE.
    for (const auto& r : q.query(tr))
        cds.appendRow(std::map<std::string, db::Value>{{"NUM_PEDIDO_PE", r["NUM_PEDIDO_PE"]},
                                                       {"DATA_EMISSAO_PE", r["DATA_EMISSAO_PE"]},
                                                       {"NUM_PEDVENDA_PE", r["NUM_PEDVENDA_PE"]},
                                                       {"CHAVE_NFE_PE", r["CHAVE_NFE_PE"]},
                                                       {"ID_SHIPMENT", r["PRIM_COD_CLASS_DEST_PE"]}});
}

// Returns false for an empty or unknown number, a row gone from the table, or a row another run
// holds. It returns true once the columns are written, and then a cancelled reply may also cancel
// the ERP order.
bool AplicarStatus(TPedidosPosVenda& p, const std::string& numero, const TColunas& colunas, bool cancelado)
{
    const int row = p.Linha(numero);
    if (row < 0 || numero.empty()) return false;
    try {
        // Claimed and re-read before it is written, without waiting on a
        // run that holds it (that one is sending its invoice).
        db::Transaction tr(p.dm().fdConKVR(), db::Transaction::Mode::ReadCommitted, false);
        db::Statement q(tr.attachment(), kSqlReivindicarStatus, &tr);
        q.bind("ID_PE", p.Id(row));
        const std::optional<db::Row> atual = q.queryOne(tr);
        if (!atual) return false;
        TColunas aplicar = colunas;
        // Another run marked the invoice sent after this one read the row:
        // a reply without the key may be older than that upload, and taking
        // it would have the invoice sent again. The mark stays.
        const bool marcadaAgora = (*atual)["NF_ENVIADA_PE"].asString() == "S";
        // This applies only when the table says sent while this row still says not sent. The
        // in-memory row is brought up to date either way. The reply's NF_ENVIADA_PE and
        // CHAVE_NFE_PE are dropped only when the reply would set the mark to something other than
        // "S". Example: a reply with "N" loses both columns, and one with "S" is written as it is.
        if (marcadaAgora && p.Texto(row, "NF_ENVIADA_PE") != "S") {
            const auto volta = std::find_if(aplicar.begin(), aplicar.end(), [](const auto& c) {
                return c.first == "NF_ENVIADA_PE" && c.second.asString() != "S";
            });
            if (volta != aplicar.end()) {
                std::erase_if(aplicar, [](const auto& c) { return c.first == "NF_ENVIADA_PE" || c.first == "CHAVE_NFE_PE"; });
                p.LogErro("Consultar Status: pedido " + numero + " marcado como NF-e enviada por outra estação; mantido.");
            }
            p.DefinirCampo(row, "NF_ENVIADA_PE", (*atual)["NF_ENVIADA_PE"]);
            p.DefinirCampo(row, "CHAVE_NFE_PE", (*atual)["CHAVE_NFE_PE"]);
        }
        // Written in the transaction that holds the lock taken by the read above.
        p.Gravar(tr, row, aplicar);
        tr.commit();
    } catch (const std::exception& e) {
        // Another run writing the same row at this moment refreshes it too.
        if (!orders::conflitoConcorrente(e)) throw;
        p.LogErro("Consultar Status: pedido " + numero + " em uso: " + e.what());
        return false;
    }
    p.LogErro("Status: " + p.Texto(row, "STATUS_ECOMMERCE_PE"));
    // Runs after the commit, in its own transaction, and its result is ignored.
    if (cancelado) CancelarPedidoSemNota(p, row);
    return true;
}

// Splits the row numbers into batches of consulta.tamanho. The token is checked before each batch,
// and a false token stops the walk with false. Example: 250 rows with tamanho 100 make batches of
// 100, 100 and 50. Item ids are written only for replies whose status was applied.
bool ConsultarStatusLotes(TPedidosPosVenda& p, const TConsultaStatus& consulta)
{
    const std::vector<std::string> numeros = p.Numeros();
    for (std::size_t ini = 0; ini < numeros.size(); ini += consulta.tamanho) {
        if (!consulta.token()) return false;
        const std::vector<std::string> lote(numeros.begin() + std::ptrdiff_t(ini),
                                            numeros.begin() + std::ptrdiff_t(std::min(numeros.size(), ini + consulta.tamanho)));
        for (const TStatusPedido& s : consulta.consultar(lote))
            if (AplicarStatus(p, s.Numero, s.Colunas, s.Cancelado) && !s.Itens.empty())
                GravarIdsItens(p, p.Linha(s.Numero), s.Itens);
    }
    return true;
}

// Writes all items in one transaction. Each update matches only an item that still holds its
// previous id.
void GravarIdsItens(TPedidosPosVenda& p, int row, const std::vector<TIdItem>& itens)
{
    db::Transaction tr(p.dm().fdConKVR());
    db::Statement q(tr.attachment(), kSqlIdItem, &tr);
    for (const TIdItem& i : itens) {
        q.bind("ID", i.Id).bind("ID_PE", p.Id(row)).bind("SKU", i.Sku).bind("VARIACAO", i.Variacao).bind("ID_ANTERIOR", i.IdAnterior);
        q.execute(tr);
    }
    tr.commit();
}

// True when at least one row of that order number and profile was updated. The caller's
// transaction is left open.
bool GravarChaveNFeImportada(db::Transaction& tr, std::int32_t perfil, const std::string& pedido, const std::string& chave)
{
    db::Statement q(tr.attachment(), kSqlChaveImportada, &tr);
    q.bind("CHAVE", chave).bind("PEDIDO", pedido).bind("PERFIL", perfil);
    q.execute(tr);
    return q.rowsAffected() > 0;
}

bool GravarChaveNFeImportada(db::TdmPrinc& dm, std::int32_t perfil, const std::string& pedido, const std::string& chave)
{
    db::Transaction tr(dm.fdConKVR());
    const bool gravou = GravarChaveNFeImportada(tr, perfil, pedido, chave);
    tr.commit();
    return gravou;
}

// The status and the key go in one transaction. An empty key writes only the status and gives
// false.
bool GravarDadosNFeImportados(db::TdmPrinc& dm, orders::TdmPedidos& pedidos, std::int32_t perfil,
                              const std::string& pedido, const std::string& status, const std::string& chave)
{
    db::Transaction tr(dm.fdConKVR());
    pedidos.AtualizaStatusPedidoEcommerce(tr, perfil, pedido, status);
    const bool gravou = !chave.empty() && GravarChaveNFeImportada(tr, perfil, pedido, chave);
    tr.commit();
    return gravou;
}

// For each row, in this order: stop with false if the user cancelled, report progress, then skip
// the row when toma rejects it or the token check fails, or when its label status was just
// corrected. Next, mark rows whose marketplace status is in the cancelled list, and otherwise run
// passo. With falha set, an exception from passo becomes that row's failure and the walk goes on;
// without falha, it leaves the walk.
bool PercorrerLinhas(TPedidosPosVenda& p, const TPercursoLinhas& percurso)
{
    IMessageSink& sink = p.dm().sink();
    for (int row = 0; row < p.Quantidade(); ++row) {
        if (sink.cancelado()) return false;
        // row + 1, so progress counts from 1 to Quantidade.
        if (!percurso.progresso.empty()) sink.progresso(row + 1, p.Quantidade(), percurso.progresso);
        if (percurso.toma && !percurso.toma(row)) continue;
        if (percurso.token && !percurso.token()) continue;
        if (percurso.corrigirEtiqueta && CorrigirStatusEtiqueta(p, row)) continue;
        const std::string status = p.Texto(row, "STATUS_ECOMMERCE_PE");
        if (std::find(percurso.cancelados.begin(), percurso.cancelados.end(), status) != percurso.cancelados.end()) {
            p.Definir(row, "Pedido cancelado.", "Pedido cancelado" + percurso.separadorCancelado + p.Numero(row));
            continue;
        }
        if (!percurso.falha) {
            percurso.passo(row);
            continue;
        }
        try {
            percurso.passo(row);
        } catch (const std::exception& e) {
            percurso.falha(row, e.what());
        }
    }
    return true;
}

namespace {
// Shared by every path that reports a row as sent or refused, so the texts match.
const std::string kEnviados = "Dados da NFe enviados.";
const std::string kErroEnviar = "Erro ao enviar os dados da NFe: ";

// The success outcome of an invoice send: the row marked sent with the key.
void NFeEnviada(TPedidosPosVenda& p, db::Transaction& tr, int row, const std::string& chave)
{
    // Written in the claim's transaction, so the mark and the key are committed together when
    // ComReivindicacao commits.
    p.Gravar(tr, row, {{"NF_ENVIADA_PE", db::Value("S")}, {"CHAVE_NFE_PE", db::Value(chave)}});
    p.Definir(row, kEnviados, "Dados da NFe enviados. " + p.Numero(row));
}
}  // namespace

// The row's result carries only the detail; the thread log adds the order number.
void NFeRecusada(TPedidosPosVenda& p, int row, const std::string& detalhe)
{
    p.Definir(row, kErroEnviar + detalhe, kErroEnviar + p.Numero(row) + " " + detalhe);
}

// A row already marked sent is reported as sent without a claim. Inside the claim the mark is
// checked again. Next, a key the marketplace already holds is imported instead of sending.
// Otherwise the ERP invoice is looked up, its XML located, and envio.enviar sends it. A failed
// lookup asks the user to try again, while a missing invoice or XML file is reported and leaves
// the row unsent.
void EnviarNFeLinhas(TPedidosPosVenda& p, const TEnvioNFe& envio)
{
    auto jaEnviada = [&](int row) { p.Definir(row, kEnviados, "Dados da NFe enviados. " + p.Numero(row)); };
    TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, enviando os dados das notas fiscais...";
    percurso.token = envio.token;
    percurso.cancelados = envio.cancelados;
    percurso.separadorCancelado = ". ";
    percurso.passo = [&](int row) {
        // Checking before the claim avoids locking rows that are already done.
        if (p.Texto(row, "NF_ENVIADA_PE") == "S") return jaEnviada(row);
        const std::string numero = p.Numero(row);
        p.ComReivindicacao(row, [&](TReivindicacao& r) {
            db::Transaction& tr = r.Transacao();
            // Another run may have sent it while this one waited.
            if (p.Texto(row, "NF_ENVIADA_PE") == "S") return jaEnviada(row);
            if (envio.chaveNaMarketplace) {
                const std::string chave = envio.chaveNaMarketplace(row);
                if (!chave.empty()) {
                    // The key goes to the table inside the claim. The in-memory row is set by hand
                    // because GravarChaveNFeImportada updates only the table.
                    GravarChaveNFeImportada(tr, envio.perfil, numero, chave);
                    p.DefinirCampo(row, "NF_ENVIADA_PE", db::Value("S"));
                    p.DefinirCampo(row, "CHAVE_NFE_PE", db::Value(chave));
                    return jaEnviada(row);
                }
            }
            // BuscarDadosNFe reads in its own read-only transaction, apart from the claim's.
            const TDadosNFe nfe = BuscarDadosNFe(p.dm(), p.dm().fdConKVR(), p.Texto(row, "NUM_PEDVENDA_PE"));
            if (nfe.NumeroNF == "0") {
                if (nfe.Pedido == kPedidoErro)
                    p.Definir(row, kErroEnviar + "Tente novamente.", kErroEnviar + "Tente novamente. " + numero);
                else
                    p.Definir(row, kErroEnviar + "Nota não encontrada", kErroEnviar + "Nota não encontrada. " + numero);
                return;
            }
            const fs::path xml = CaminhoXmlNFe(nfe);
            if (!fs::exists(xml)) {
                const std::string t = "Não foi encontrado o arquivo \"" + xml.string() + "\".";
                p.Definir(row, t, t);
                return;
            }
            // Only a true from enviar marks the row sent; on false nothing is written here.
            if (envio.enviar(row, nfe, xml)) NFeEnviada(p, tr, row, nfe.ChaveNF);
        });
    };
    percurso.falha = [&](int row, const std::string& erro) {
        p.Definir(row, kErroEnviar + erro, kErroEnviar + p.Numero(row) + " " + erro);
    };
    PercorrerLinhas(p, percurso);
}

// A label status of "NEW", "FAILED" or none lets solicitar run. Any other status means a request
// was already made, and the row is only told so. Any exception, from the claim or from solicitar,
// is logged and appended to the row's result rather than raised.
void SolicitarEnvioLinha(TPedidosPosVenda& p, int row, const std::function<void(TReivindicacao&)>& solicitar)
{
    const std::string numero = p.Numero(row);
    const std::string naoGerou = "Não foi possível gerar o rastreio: ";
    try {
        p.ComReivindicacao(row, [&](TReivindicacao& r) {
            // Another run asked meanwhile: once is enough.
            const std::string etiqueta = p.Texto(row, "ETIQ_STATUS_PE");
            if (!etiqueta.empty() && etiqueta != "NEW" && etiqueta != "FAILED") {
                p.Definir(row, "Geração do rastreio já solicitada.", "Geração do rastreio já solicitada: " + numero);
                return;
            }
            solicitar(r);
        });
    } catch (const std::exception& e) {
        p.LogErro("Falha ao Gerar Rastreio: " + numero + " - Erro: " + e.what());
        p.Acrescentar(row, " " + naoGerou + e.what(), "Gerar Rastreio: " + numero + " - " + naoGerou + e.what());
    }
}

// Creates EtiqMP under the installation folder when it is missing, on every call.
fs::path PastaEtiquetas(const db::TdmPrinc& dm)
{
    fs::path pasta = dm.instalacao().pasta() / "EtiqMP";
    fs::create_directories(pasta);
    return pasta;
}

// Example: number "123" with id 45 gives "123-45".
std::string NomeEtiqueta(const std::string& numero, std::int64_t id) { return numero + "-" + std::to_string(id); }

// Empty content stores nothing and gives false. The status is written only when given, so an empty
// status keeps the row's current one.
bool GravarEtiqueta(TPedidosPosVenda& p, int row, const std::string& conteudo, const std::string& tipo,
                    const std::string& status)
{
    if (conteudo.empty()) return false;
    TColunas c = {{"ETIQ_CONTEUDO_PE", db::Value(db::Bytes(conteudo.begin(), conteudo.end()))},
                  {"ETIQ_TIPO_PE", db::Value(tipo)}};
    if (!status.empty()) c.emplace_back("ETIQ_STATUS_PE", db::Value(status));
    p.Gravar(row, c);
    return true;
}

// Clears all rows in one transaction. The in-memory rows are reset only after the commit, to no
// type, no content and "NEW".
void LimparEtiqueta(TPedidosPosVenda& p)
{
    db::Transaction tr(p.dm().fdConKVR());
    db::Statement q(tr.attachment(), kSqlLimparEtiqueta, &tr);
    for (int i = 0; i < p.Quantidade(); ++i) {
        q.bind("ID_PE", p.Id(i));
        q.execute(tr);
    }
    tr.commit();
    for (int i = 0; i < p.Quantidade(); ++i) {
        p.DefinirCampo(i, "ETIQ_TIPO_PE", db::Value());
        p.DefinirCampo(i, "ETIQ_CONTEUDO_PE", db::Value());
        p.DefinirCampo(i, "ETIQ_STATUS_PE", db::Value("NEW"));
    }
}

// Returns how many channels were inserted; renamed ones are not counted.
int SalvarCanaisTransporte(db::TdmPrinc& dm, std::int32_t perfil, const std::vector<TItemReferencia>& canais)
{
    db::Transaction tr(dm.fdConKVR());
    TListaReferencia lista(dm, tr, kCanais, perfil);
    for (const TItemReferencia& c : canais) lista.Salvar(c);
    tr.commit();
    return lista.Novos();
}

// Walks warehouse, delivery option and carrier in one transaction. Each warehouse's row id becomes
// the parent of its option list, and each option's id the parent of its carrier list, so every
// list is loaded fresh for its parent. The total counts insertions at all three levels.
int SalvarArmazens(db::TdmPrinc& dm, std::int32_t perfil, const std::vector<TArmazem>& armazens)
{
    db::Transaction tr(dm.fdConKVR());
    TListaReferencia lista(dm, tr, kArmazens, perfil);
    int novos = 0;
    for (const TArmazem& a : armazens) {
        TListaReferencia opcoes(dm, tr, kOpcoesEntrega, lista.Salvar(a.Armazem));
        for (const TOpcaoEntrega& o : a.Opcoes) {
            TListaReferencia transportadoras(dm, tr, kTransportadoras, opcoes.Salvar(o.Opcao));
            for (const TItemReferencia& t : o.Transportadoras) transportadoras.Salvar(t);
            novos += transportadoras.Novos();
        }
        novos += opcoes.Novos();
    }
    tr.commit();
    return novos + lista.Novos();
}

}  // namespace nmp::fulfilment
