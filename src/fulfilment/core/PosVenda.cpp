#include "fulfilment/core/PosVenda.h"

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

constexpr const char* kSqlCancelarItens =
    "UPDATE ITENSPV I SET I.STATUS_IT = 'C', I.DTCANCELA_IT = CURRENT_TIMESTAMP, I.MOTCANC_IT = 'EC' "
    "WHERE I.PEDIDO_IT = :PEDIDO";
constexpr const char* kSqlDevolverReservas =
    "DELETE FROM PROD_ESTOQUE_MOV P WHERE P.DOCTO_MV = :PEDIDO AND P.ENTSAI_MV = 'S' AND P.USUARIO_MV = 'NORVIKMP' ";

constexpr const char* kSqlLimparEtiqueta =
    "UPDATE E_PEDIDOS E SET E.ETIQ_TIPO_PE = NULL, E.ETIQ_CONTEUDO_PE = NULL, E.ETIQ_STATUS_PE = 'NEW' "
    "WHERE E.ID_PE = :ID_PE";

constexpr const char* kSqlCanais =
    "SELECT ID_CT, COD_CANAL_TRANSPORTE_CT, DESCRICAO_CT FROM E_CANAL_TRANSPORTE CT "
    "WHERE CT.ID_PERFIL_INTEGRACAO_CT = :PERFIL";
constexpr const char* kSqlNomeCanal = "UPDATE E_CANAL_TRANSPORTE SET DESCRICAO_CT = :DESCRICAO WHERE ID_CT = :ID";
constexpr const char* kSqlNovoCanal =
    "INSERT INTO E_CANAL_TRANSPORTE (ID_CT, ID_PERFIL_INTEGRACAO_CT, COD_CANAL_TRANSPORTE_CT, DESCRICAO_CT) "
    "VALUES (:ID, :PERFIL, :CODIGO, :DESCRICAO)";

bool nomeDeColuna(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

bool ResultadoDeFalha(const std::string& r)
{
    for (const char* t : {"Erro ", "Erro:", "Não foi possível", "Não foi encontrado", "Tente novamente"})
        if (r.find(t) != std::string::npos) return true;
    return false;
}

TPedidosPosVenda::TPedidosPosVenda(db::TdmPrinc& dm, db::MemDataSet& linhas, bool thread)
    : dm_(&dm), linhas_(&linhas), thread_(thread), resultado_(orders::CampoResultado(linhas))
{
}

std::string TPedidosPosVenda::Texto(int row, const char* campo) const
{
    if (linhas_->fieldIndex(campo) < 0) return {};
    return linhas_->value(row, campo).asString();
}

std::int64_t TPedidosPosVenda::Id(int row) const { return linhas_->value(row, "ID_PE").asInt(); }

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

void TPedidosPosVenda::Definir(int row, const std::string& texto, const std::string& textoThread)
{
    if (thread_)
        LogThread(textoThread);
    else
        linhas_->setValue(row, resultado_, texto);
}

void TPedidosPosVenda::Acrescentar(int row, const std::string& texto, const std::string& textoThread)
{
    if (thread_)
        LogThread(textoThread);
    else
        linhas_->setValue(row, resultado_, Resultado(row) + texto);
}

std::string TPedidosPosVenda::Resultado(int row) const { return linhas_->value(row, resultado_).asString(); }

void TPedidosPosVenda::Gravar(int row, const TColunas& colunas)
{
    db::Transaction tr(dm_->fdConKVR());
    Gravar(tr, row, colunas);
    tr.commit();
}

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

bool TPedidosPosVenda::ComReivindicacao(int row, const std::function<void(db::Transaction&)>& passo)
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
    for (std::size_t i = 0; i < atual->size(); ++i) DefinirCampo(row, atual->columns()[i].name.c_str(), (*atual)[i]);
    passo(tr);
    if (tr.active()) tr.commit();
    return true;
}

void TPedidosPosVenda::LogErro(const std::string& texto) const { dm_->AddLogFile("MPErrorLog.log", texto); }

void TPedidosPosVenda::LogThread(const std::string& texto) const
{
    if (thread_) dm_->AddLogFile("ThreadLog.log", texto);
}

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
    if (dataIni) q.bind("DATAINI", db::Timestamp{*dataIni, db::Time{}});
    if (dataFim) q.bind("DATAFIM", db::Timestamp{*dataFim, db::Time{23, 59, 59, 0}});
    for (const auto& r : q.query(tr))
        cds.appendRow(std::map<std::string, db::Value>{{"NUM_PEDIDO_PE", r["NUM_PEDIDO_PE"]},
                                                       {"DATA_EMISSAO_PE", r["DATA_EMISSAO_PE"]},
                                                       {"NUM_PEDVENDA_PE", r["NUM_PEDVENDA_PE"]},
                                                       {"CHAVE_NFE_PE", r["CHAVE_NFE_PE"]},
                                                       {"ID_SHIPMENT", r["PRIM_COD_CLASS_DEST_PE"]}});
}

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
        p.Gravar(tr, row, aplicar);
        tr.commit();
    } catch (const std::exception& e) {
        // Another run writing the same row at this moment refreshes it too.
        if (!orders::conflitoConcorrente(e)) throw;
        p.LogErro("Consultar Status: pedido " + numero + " em uso: " + e.what());
        return false;
    }
    p.LogErro("Status: " + p.Texto(row, "STATUS_ECOMMERCE_PE"));
    if (cancelado) CancelarPedidoSemNota(p, row);
    return true;
}

namespace {
const std::string kEnviados = "Dados da NFe enviados.";
const std::string kErroEnviar = "Erro ao enviar os dados da NFe: ";
}  // namespace

void NFeEnviada(TPedidosPosVenda& p, db::Transaction& tr, int row, const std::string& chave)
{
    p.Gravar(tr, row, {{"NF_ENVIADA_PE", db::Value("S")}, {"CHAVE_NFE_PE", db::Value(chave)}});
    p.Definir(row, kEnviados, "Dados da NFe enviados. " + p.Numero(row));
}

void NFeRecusada(TPedidosPosVenda& p, int row, const std::string& detalhe)
{
    p.Definir(row, kErroEnviar + detalhe, kErroEnviar + p.Numero(row) + " " + detalhe);
}

void EnviarNFeLinhas(TPedidosPosVenda& p, const TEnvioNFe& envio)
{
    for (int row = 0; row < p.Quantidade(); ++row) {
        if (p.dm().sink().cancelado()) return;
        p.dm().sink().progresso(row + 1, p.Quantidade(), "Aguarde, enviando os dados das notas fiscais...");
        const std::string numero = p.Numero(row);
        if (!envio.token()) continue;
        if (envio.pulaCancelados && p.Texto(row, "STATUS_ECOMMERCE_PE") == "CANCELLED") {
            p.Definir(row, "Pedido cancelado.", "Pedido cancelado. " + numero);
            continue;
        }
        if (p.Texto(row, "NF_ENVIADA_PE") == "S") {
            p.Definir(row, kEnviados, "Dados da NFe enviados. " + numero);
            continue;
        }
        try {
            p.ComReivindicacao(row, [&](db::Transaction& tr) {
                // Another run may have sent it while this one waited.
                if (p.Texto(row, "NF_ENVIADA_PE") == "S") {
                    p.Definir(row, kEnviados, "Dados da NFe enviados. " + numero);
                    return;
                }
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
                envio.enviar(tr, row, nfe, xml);
            });
        } catch (const std::exception& e) {
            p.Definir(row, kErroEnviar + e.what(), kErroEnviar + numero + " " + e.what());
        }
    }
}

void SolicitarEnvioLinha(TPedidosPosVenda& p, int row, const std::function<void(db::Transaction&)>& solicitar)
{
    const std::string numero = p.Numero(row);
    const std::string naoGerou = "Não foi possível gerar o rastreio: ";
    try {
        p.ComReivindicacao(row, [&](db::Transaction& tr) {
            // Another run asked meanwhile: once is enough.
            const std::string etiqueta = p.Texto(row, "ETIQ_STATUS_PE");
            if (!etiqueta.empty() && etiqueta != "NEW" && etiqueta != "FAILED") {
                p.Definir(row, "Geração do rastreio já solicitada.", "Geração do rastreio já solicitada: " + numero);
                return;
            }
            solicitar(tr);
        });
    } catch (const std::exception& e) {
        p.LogErro("Falha ao Gerar Rastreio: " + numero + " - Erro: " + e.what());
        p.Acrescentar(row, " " + naoGerou + e.what(), "Gerar Rastreio: " + numero + " - " + naoGerou + e.what());
    }
}

fs::path PastaEtiquetas(const db::TdmPrinc& dm)
{
    fs::path pasta = dm.instalacao().pasta() / "EtiqMP";
    fs::create_directories(pasta);
    return pasta;
}

std::string NomeEtiqueta(const std::string& numero, std::int64_t id) { return numero + "-" + std::to_string(id); }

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

int SalvarCanaisTransporte(db::TdmPrinc& dm, std::int32_t perfil, const std::vector<TItemReferencia>& canais)
{
    db::Attachment& att = dm.fdConKVR();
    db::Transaction tr(att);
    std::map<std::string, std::pair<std::int64_t, std::string>> conhecidos;
    {
        db::Statement q(att, kSqlCanais, &tr);
        q.bind("PERFIL", perfil);
        for (const auto& r : q.query(tr))
            conhecidos[r["COD_CANAL_TRANSPORTE_CT"].asString()] = {r["ID_CT"].asInt(), r["DESCRICAO_CT"].asString()};
    }
    int novos = 0;
    db::Statement nome(att, kSqlNomeCanal, &tr);
    db::Statement novo(att, kSqlNovoCanal, &tr);
    for (const TItemReferencia& c : canais) {
        auto it = conhecidos.find(c.Codigo);
        if (it != conhecidos.end()) {
            if (it->second.second == c.Descricao) continue;
            nome.bind("DESCRICAO", c.Descricao).bind("ID", it->second.first);
            nome.execute(tr);
            it->second.second = c.Descricao;
            continue;
        }
        const std::int64_t id = dm.getNewGen("GEN_E_CANAL_TRANSPORTE_ID", &att);
        novo.bind("ID", id).bind("PERFIL", perfil).bind("CODIGO", c.Codigo).bind("DESCRICAO", c.Descricao);
        novo.execute(tr);
        conhecidos[c.Codigo] = {id, c.Descricao};
        ++novos;
    }
    tr.commit();
    return novos;
}

}  // namespace nmp::fulfilment
