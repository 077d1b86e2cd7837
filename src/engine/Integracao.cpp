/*
 * The engine keeps one selected integration profile with its marketplace adapter, and routes order
 * download, order recording and stock re-sends through them. SetPerfilIntegracao reads the profile
 * row and hands it to SelecionarPerfil, which rebuilds the adapter only when the profile or
 * marketplace changes and calls SetGrupo, which reloads the group's active profiles only when the
 * group changes. The orders module and the image store are created on first use and kept. Stock
 * re-sends loop over the group's profiles, selecting each in turn, and put the original profile
 * back at the end.
 */
#include "engine/Integracao.h"

#include "catalogue/core/Estoque.h"
#include "catalogue/core/EstoqueSync.h"
#include "catalogue/core/Imagens.h"
#include "catalogue/core/Identidade.h"
#include "engine/http/ClienteHttp.h"
#include "orders/core/GravacaoPedidos.h"
#include "orders/core/Pedidos.h"

#include <filesystem>
#include <fstream>

namespace nmp::engine {

using db::Statement;
using db::Transaction;

namespace {

const db::Timestamp kExpiracaoRenovar = db::Timestamp::parse("2000-01-01 00:00:00");

constexpr const char* kSqlDescricaoPerfil = "SELECT DESCRICAO_PI FROM E_PERFIL_INTEGRACAO WHERE ID_PI = :ID_PI";

}  // namespace

TIntegracao::TIntegracao(db::TdmPrinc& dm)
    : dm_(&dm),
      servicos_(TConfigServicos::ler(dm.implantacao(), dm.instalacao().pasta())),
      politica_(lerPoliticaRepeticao(dm.implantacao()))
{
    // Only the exact value "S" turns document-based stock on; any other value, including a missing
    // one, leaves it off.
    estoqueMovimentado_ = dm.getParam("PROD_ESTOQUE", "PROD_ESTOQUE_MOV") == "S";
}

TIntegracao::~TIntegracao() = default;

void TIntegracao::Avisar(const std::string& titulo, const std::string& texto) const
{
    // Where a warning goes is the sink's business: a screen queues it for the
    // operator, the background synchronisation's sink writes its log.
    dm_->sink().mensagem(titulo, texto, TIconeMensagem::Aviso);
}

// A new profile id drops the token and the adapter, so even a profile of the same marketplace gets
// a fresh adapter; the same id with another integrador is caught by the next test.
void TIntegracao::SelecionarPerfil(TPerfilIntegracao valor)
{
    if (valor.Id != perfil_.Id) {
        EsquecerTokenNorvik();
        adaptador_.reset();
    }
    // Tested before perfil_ is replaced, against the adapter still held, which is null after a
    // change of id.
    const bool outroMarketplace = !adaptador_ || adaptador_->Codigo() != valor.Integrador;
    perfil_ = std::move(valor);
    marcas_ = perfil_.Marcas;
    if (outroMarketplace) adaptador_ = criarAdaptador(perfil_.Integrador, *this);
    // A level of zero means the profile sets none, so the adapter's default is used.
    if (adaptador_ && perfil_.NiveisEnvioProd == 0) perfil_.NiveisEnvioProd = adaptador_->NivelEnvioPadrao();
    SetGrupo(perfil_.Grupo);
}

void TIntegracao::SetPerfilIntegracao(std::int32_t value)
{
    // The ESTOQUE_UNIFICADO setting both picks the form of the profile query and is stored in the
    // profile, so both always agree.
    const bool unificado = dm_->getParam("NORVIK_MP", "ESTOQUE_UNIFICADO", "N") == "S";
    const std::string sql = sqlPerfilIntegracao(unificado);
    // The trace of the last profile query lives in the installation's SQL
    // folder when there is one; without the folder there is no trace.
    auto pastaSQL = dm_->instalacao().pastaSQL();
    if (std::filesystem::is_directory(pastaSQL)) {
        std::ofstream trace(pastaSQL / "MP_sqlIntegracao.sql", std::ios::binary | std::ios::trunc);
        trace << sql;
        // A failed write throws before the query runs, so the selected profile stays as it was.
        if (!trace) throw std::runtime_error("Não foi possível gravar " + (pastaSQL / "MP_sqlIntegracao.sql").string());
    }

    std::optional<db::Row> row;
    {
        db::Attachment& att = dm_->fdConKVR();
        Transaction tr(att, Transaction::Mode::ReadOnly);
        Statement q(att, sql, &tr);
        q.bind("ID_PI", value);
        row = q.queryOne(tr);
    }
    TPerfilIntegracao p;
    // An id without a row still gets selected, as a profile with only Id and EstoqueUnificado set.
    if (row) p = perfilDaLinha(*row, unificado);
    p.Id = value;
    p.EstoqueUnificado = unificado;
    SelecionarPerfil(std::move(p));

    // The warnings run after the selection, so the adapter asked is the new profile's.
    for (const std::string& aviso : avisosPerfil(perfil_)) Avisar("Perfil", aviso);
    if (adaptador_)
        for (const std::string& aviso : adaptador_->AvisosPerfil(perfil_)) Avisar("Perfil", aviso);
}

// Only profiles that are active and belong to an active integration are listed, as id and
// description; an unchanged group keeps the list already loaded.
void TIntegracao::SetGrupo(std::int32_t value)
{
    if (value == grupo_) return;
    grupo_ = value;
    listaPerfisGrupo_.clear();
    db::Attachment& att = dm_->fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att,
                "SELECT * \n"
                "FROM E_PERFIL_INTEGRACAO P\n"
                "   INNER JOIN E_INTEGRACAO I ON I.ID_IN = P.ID_INTEGRACAO_PI\n"
                "WHERE P.STATUS_PI = 'A'  AND I.STATUS_IN = 'A' \n"
                "    AND P.GRUPO_PERFIL_PI = :GRUPO",
                &tr);
    q.bind("GRUPO", value);
    for (const auto& r : q.query(tr))
        listaPerfisGrupo_.push_back({std::int32_t(r["ID_PI"].asInt()), r["DESCRICAO_PI"].asString()});
}

void TIntegracao::SelecionaPrimeiroPerfil()
{
    // Does nothing when the group has no active profiles.
    if (!listaPerfisGrupo_.empty()) SetPerfilIntegracao(listaPerfisGrupo_.front().Codigo);
}

std::string TIntegracao::GetTipoEtiqueta() const
{
    // The profile's own label type wins; the adapter's default is used only when it is empty.
    if (!perfil_.TipoEtiqueta.empty()) return perfil_.TipoEtiqueta;
    return adaptador_ ? adaptador_->TipoEtiquetaPadrao() : std::string();
}

void TIntegracao::AddLogFile(const std::string& pTexto) const { dm_->AddLogFile("MPErrorLog.log", pTexto); }

void TIntegracao::AddLogThread(const std::string& pTexto) const
{
    // Writes only when the engine runs in thread mode; AddLogAmbos relies on this to reach the
    // thread log only then.
    if (thread_) dm_->AddLogFile("ThreadLog.log", pTexto);
}

void TIntegracao::AddLogAmbos(const std::string& pTexto) const
{
    AddLogThread(pTexto);
    AddLogFile(pTexto);
}

orders::TdmPedidos& TIntegracao::Pedidos()
{
    if (!pedidos_) pedidos_ = std::make_unique<orders::TdmPedidos>(*dm_);
    return *pedidos_;
}

void TIntegracao::AvancarMarcaPedidos(const db::Timestamp& data)
{
    // The stored mark is written first, then the in-memory one, so a throwing write leaves marcas_
    // unchanged.
    Pedidos().AtualizarDataPedidos(perfil_.Id, data);
    marcas_.Pedidos = data;
}

// ---- Dispatchers

bool TIntegracao::BaixarPedidosECommerce()
{
    Pedidos().LimparPedidosECommerce();
    // The reason is cleared so the result reflects only this download.
    motivoDownload_.clear();
    if (!adaptador_) {
        DownloadIncompleto("O perfil não tem integrador.");
        return false;
    }
    std::unique_ptr<orders::IFonteDownload> fonte = adaptador_->FontePedidos();
    // An adapter without an order source counts as a complete download.
    if (!fonte) return true;
    orders::TDownload download(orders::TContextoDownload{
        *dm_, Pedidos(), perfil_.Integrador, perfil_.Id, marcas_.Pedidos,
        [this](const db::Timestamp& data) { AvancarMarcaPedidos(data); },
        [this](const std::string& texto) { AddLogAmbos(texto); },
        [this](int& falhas) { return RepetirPasso(falhas); }});
    const orders::TResultadoDownload r = download.Executar(*fonte);
    if (!r.Completo) DownloadIncompleto(r.Motivo);
    // False whenever any step recorded a reason, either here or through DownloadIncompleto during
    // the download.
    return motivoDownload_.empty();
}

void TIntegracao::DownloadIncompleto(const std::string& motivo)
{
    // The first reason is kept and later ones are ignored; an empty reason gets the generic text.
    if (motivoDownload_.empty()) motivoDownload_ = motivo.empty() ? "Consulta de pedidos incompleta." : motivo;
}

void TIntegracao::GravarPedidosECommerce()
{
    auto& ped = Pedidos();
    // The recorded orders are opened even without an adapter, then nothing is written.
    ped.AbrirEPedidos(adaptador_ && adaptador_->GravaApenasBaixados(), perfil_.Id);
    if (!adaptador_) return;
    TResultadoGravacao r = adaptador_->GravarPedidos(ped.PedidosGravacao);
    // Stock is re-sent only for unified stock and when the adapter named a log function;
    // enviarEstoque_, when set, replaces the default per-listing send.
    if (perfil_.EstoqueUnificado && !r.FuncaoEstoque.empty())
        ReenviarEstoqueGrupo(r.ProdutosSincronizar, r.FuncaoEstoque,
                             enviarEstoque_ ? enviarEstoque_ : [this](const catalogue::TRegProd& p, std::int64_t id) {
                                 AtualizarEstoqueECommerce(p, id);
                             });
}

void TIntegracao::AtualizarDadosCliente(db::MemDataSet& pQuery)
{
    if (adaptador_) adaptador_->AtualizarDadosCliente(pQuery);
}

std::vector<std::string> TIntegracao::SQLPedidos(const std::string& pOperacao) const
{
    return orders::TdmPedidos::SQLPedidos(pOperacao, perfil_.Id, tracosMarketplace(perfil_.Integrador));
}

orders::TDestinoPedidos TIntegracao::DestinoPedidos(const std::string& marketplace) const
{
    orders::TDestinoPedidos d;
    d.Perfil = perfil_.Id;
    d.Grupo = grupo_;
    d.Filial = perfil_.FilialPedido;
    d.Representante = perfil_.IdRepresPadrao;
    d.TabelaPrecos = perfil_.IdTabPrecosPadrao;
    d.PrazoPagto = perfil_.IdPrazoPadrao;
    d.Transportadora = perfil_.IdTranspPadrao;
    d.TipoFretePadrao = perfil_.TipoFretePadrao;
    d.DesctoNaoDestacado = perfil_.DesctoNaoDestacNFPedido;
    d.EstoqueUnificado = perfil_.EstoqueUnificado;
    d.EstoquePorDocumento = estoqueMovimentado_;
    d.Marketplace = marketplace;
    d.PedidosPorTransacao = servicos_.pedidosPorTransacao;
    d.IntervaloTransacaoMs = servicos_.intervaloTransacaoMs;
    return d;
}

std::string TIntegracao::VerificaDuplicidade(const std::string& pNumPedido, std::int32_t pPerfilIntegracao)
{
    return Pedidos().VerificaDuplicidade(pNumPedido, pPerfilIntegracao);
}

// ---- Stock of a profile group

void TIntegracao::PreencheListaAtualizar(const catalogue::TListaProdutos& origem, catalogue::TListaProdutos& destino)
{
    catalogue::TIdentidade(*dm_).PreencheListaAtualizar(perfil_.Id, origem, destino);
}

std::string TIntegracao::BuscaCodProdutoECommerce(const std::string& sku, const std::string& produto,
                                                  const std::string& padronizacao)
{
    // Removed listings are ignored only when the adapter's listing traits say so.
    const bool semRemovidos = adaptador_ && adaptador_->TracosListagem().IgnoraAnunciosRemovidos;
    return catalogue::TIdentidade(*dm_).BuscaCodProdutoECommerce(perfil_.Id, semRemovidos, sku, produto,
                                                                 padronizacao);
}

void TIntegracao::ReenviarEstoqueGrupo(const catalogue::TListaProdutos& lista, const std::string& funcao,
                                       const TEnviarEstoque& enviar)
{
    // The log entry is written even for an empty list, so the run is recorded anyway.
    std::int64_t idLog = 0;
    {
        Transaction tr(dm().fdConKVR());
        idLog = catalogue::TEstoque(dm()).InsereLogAtualizacaoEstoque(tr, grupo_, funcao);
        tr.commit();
    }
    if (lista.empty()) return;
    const std::int32_t original = perfil_.Id;
    struct Restaurar {
        TIntegracao& m;
        std::int32_t perfil;
        // Runs on every exit, exceptions included, to re-select the profile held on entry; a
        // failure there is logged, since throwing from a destructor during unwinding would end the
        // program.
        ~Restaurar()
        {
            try {
                if (m.PerfilIntegracao() != perfil) m.SetPerfilIntegracao(perfil);
            } catch (const std::exception& e) {
                m.AddLogFile(std::string("Erro ao selecionar o perfil novamente: ") + e.what());
            }
        }
    } restaurar{*this, original};
    // A copy is iterated because SetPerfilIntegracao calls SetGrupo, which clears and refills
    // listaPerfisGrupo_ whenever a profile's group differs from grupo_.
    const TListaPerfis perfis = listaPerfisGrupo_;
    for (const TPerfil& perfil : perfis) {
        dm().sink().linha("");
        dm().sink().linha("Perfil: " + perfil.Descricao);
        SetPerfilIntegracao(perfil.Codigo);
        catalogue::TListaProdutos atualizar;
        PreencheListaAtualizar(lista, atualizar);
        for (const catalogue::TRegProd& prod : atualizar)
            if (!prod.ListaVariacoes.empty() && enviar) enviar(prod, idLog);
    }
}

void TIntegracao::EstornarEstoque(const catalogue::TListaProdutos& lista, const TEnviarEstoque& enviar)
{
    if (lista.empty()) return;
    // The group path is taken when the engine has group profiles or no profile selected; only a
    // standalone profile is handled below.
    if (!listaPerfisGrupo_.empty() || perfil_.Id == 0) {
        ReenviarEstoqueGrupo(lista, "ESTORNAR_ESTOQUE", enviar);
        return;
    }

    // A profile outside any group gave back its own reservations: its own
    // listings still show them.
    db::Attachment& att = dm().fdConKVR();
    std::int64_t idLog = 0;
    std::string descricao;
    {
        Transaction tr(att);
        idLog = catalogue::TEstoque(dm()).InsereLogAtualizacaoEstoque(tr, grupo_, "ESTORNAR_ESTOQUE");
        Statement q(att, kSqlDescricaoPerfil, &tr);
        q.bind("ID_PI", perfil_.Id);
        // Without a row the header shows an empty description.
        if (auto r = q.queryOne(tr)) descricao = (*r)[0].asString();
        tr.commit();
    }
    dm().sink().linha("");
    dm().sink().linha("Perfil: " + descricao);
    catalogue::TListaProdutos destino;
    PreencheListaAtualizar(lista, destino);
    for (const catalogue::TRegProd& prod : destino)
        if (!prod.ListaVariacoes.empty() && enviar) enviar(prod, idLog);
}

}  // namespace nmp::engine
