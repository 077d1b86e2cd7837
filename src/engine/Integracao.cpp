#include "engine/Integracao.h"

#include "engine/http/ClienteHttp.h"

#include <filesystem>
#include <fstream>

namespace nmp::engine {

namespace {

const db::Timestamp kExpiracaoRenovar = db::Timestamp::parse("2000-01-01 00:00:00");
const db::Timestamp kPrimeiraSincProduto = db::Timestamp::parse("2010-01-01 00:00:00");

std::int32_t inteiro(const db::Row& r, const char* campo) { return std::int32_t(r[campo].asInt()); }
std::string texto(const db::Row& r, const char* campo) { return r[campo].asString(); }
TDataHora dataHora(const db::Row& r, const char* campo)
{
    const db::Value& v = r[campo];
    if (v.isNull()) return std::nullopt;
    return v.asTimestamp();
}

}  // namespace

std::string sqlPerfilIntegracao(bool estoqueUnificado)
{
    std::string sql =
        "SELECT ID_PI, DESCRICAO_PI, ID_INTEGRACAO_PI, COD_PRAZO_PADRAO_PI, COD_TAB_PRECO_PADRAO_PI, STATUS_PI,\n"
        "  COALESCE((SELECT TP.ID_TP FROM TABELA_PRECOS TP WHERE TP.COD_TP = COD_TAB_PRECO_PADRAO_PI),0) ID_TAB_PRECO,\n"
        "  COALESCE((SELECT PP.ID_PP FROM PRAZOPAGTO PP WHERE PP.COD_PP = COD_PRAZO_PADRAO_PI),0) ID_PRAZO_PAGTO,\n"
        "  ID_REPRES_PADRAO_PI, NIVEIS_ENVIO_PROD_PI, ID_TRANSP_PADRAO_PI, FILIAL_PEDVENDA_PI,\n"
        "  TOKEN_ACESSO_PI, SENHA_ACESSO_PI,\n"
        "  IIF(FILIAL_PEDVENDA_PI < 100,(SELECT F.CGC_FI FROM FILIAL F WHERE F.COD_FI = FILIAL_PEDVENDA_PI),'*') "
        "DOCUMENTO_FILIAL,\n"
        "  DTALTER_PEDVENDA_PI, DTALTER_PEDVENDA_CANC_PI, DATA_ULT_SINC_PRODUTOS_PI, DT_ULT_SINC_PAGAMENTO_PI,\n"
        "  DT_ULT_SINC_DEVOLUCOES_PI, CONTA_PI, LOGISTIC_PI, DESCTO_N_DESTAC_NF_PI, GRUPO_PERFIL_PI,\n"
        "  INC_ESTOQUE_PADRAO_PI, TIPO_FRETE_PADRAO_PI, COALESCE(ETIQ_TIPO_PI, '') ETIQ_TIPO_PI, ENVIAR_NFE_PI,\n"
        "  ARMAZEM_PI, CNPJ_INTERMEDIADOR_PI, NOME_INTERMEDIADOR_PI";
    if (estoqueUnificado)
        sql += ",\n  (SELECT COALESCE(G.NIVEL_ENVIO_PROD_GP, 2) FROM E_GRUPO_PERFIL G WHERE G.ID_GP = GRUPO_PERFIL_PI) "
               "NIVEL_GRUPO";
    sql += "\nFROM E_PERFIL_INTEGRACAO\nWHERE ID_PI = :ID_PI";
    return sql;
}

TIntegracao::TIntegracao(db::TdmPrinc& dm)
    : dm_(&dm), servicos_(TConfigServicos::ler(dm.implantacao(), dm.instalacao().pasta()))
{
    FProdEstoqueMov = dm.getParam("PROD_ESTOQUE", "PROD_ESTOQUE_MOV") == "S";
}

TIntegracao::~TIntegracao() = default;

void TIntegracao::limparPerfil()
{
    FIntegrador = 0;
    FFilialPedido = FIdPrazoPadrao = FIdTabPrecosPadrao = FIdTranspPadrao = FNiveisEnvioProd = FIdRepresPadrao = 0;
    FIncEstoquePadrao = FTipoFretePadrao = 0;
    FDtAlterPedVenda = FDtAlterPedVendaCanc = FDtUltSincProduto = FDtUltSincPagamento = FDtUltSincDevolucoes =
        std::nullopt;
    FTokenAcesso.clear();
    FSenhaAcesso.clear();
    FDocumentoAcesso.clear();
    FConta.clear();
    FLogistic.clear();
    FTipoEtiqueta.clear();
    FArmazem.clear();
    FCNPJIntermediador.clear();
    FNomeIntermediador.clear();
    FDesctoNaoDestacNFPedido = "N";
    FEnviarNFe = "S";
}

void TIntegracao::avisar(const std::string& mensagem) const
{
    if (FThread)
        AddLogThread(mensagem);
    else
        dm_->sink().mensagem("Perfil", mensagem, TIconeMensagem::Aviso);
}

void TIntegracao::SetPerfilIntegracao(std::int32_t value)
{
    FEstoqueUnificado = dm_->getParam("NORVIK_MP", "ESTOQUE_UNIFICADO", "N") == "S";
    if (value != FPerfilIntegracao) {
        FAccessTokenNorvik.clear();
        FAccessToken.clear();
        FExpiresAccessTokenNorvik = FExpiresTokenShopee = FExpiresTokenML = kExpiracaoRenovar;
    }
    FPerfilIntegracao = value;

    std::string sql = sqlPerfilIntegracao(FEstoqueUnificado);
    // The trace of the last profile query lives in the installation's SQL
    // folder when there is one; without the folder there is no trace.
    auto pastaSQL = dm_->instalacao().pastaSQL();
    if (std::filesystem::is_directory(pastaSQL)) {
        std::ofstream trace(pastaSQL / "MP_sqlIntegracao.sql", std::ios::binary | std::ios::trunc);
        trace << sql;
        if (!trace) throw std::runtime_error("Não foi possível gravar " + (pastaSQL / "MP_sqlIntegracao.sql").string());
    }

    db::Attachment& att = dm_->fdConKVR();
    std::optional<db::Row> row;
    {
        db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
        db::Statement q(att, sql, &tr);
        q.bind("ID_PI", value);
        row = q.queryOne(tr);
    }
    if (!row) {
        limparPerfil();
        SetGrupo(0);
    } else {
        const db::Row& r = *row;
        FIntegrador = inteiro(r, "ID_INTEGRACAO_PI");
        FIdTabPrecosPadrao = inteiro(r, "ID_TAB_PRECO");
        FIdPrazoPadrao = inteiro(r, "ID_PRAZO_PAGTO");
        FIdRepresPadrao = inteiro(r, "ID_REPRES_PADRAO_PI");
        FNiveisEnvioProd = FEstoqueUnificado ? inteiro(r, "NIVEL_GRUPO") : inteiro(r, "NIVEIS_ENVIO_PROD_PI");
        FIdTranspPadrao = inteiro(r, "ID_TRANSP_PADRAO_PI");
        FFilialPedido = inteiro(r, "FILIAL_PEDVENDA_PI");
        FTokenAcesso = texto(r, "TOKEN_ACESSO_PI");
        FSenhaAcesso = texto(r, "SENHA_ACESSO_PI");
        FDocumentoAcesso = texto(r, "DOCUMENTO_FILIAL");
        FDtAlterPedVenda = dataHora(r, "DTALTER_PEDVENDA_PI");
        FDtAlterPedVendaCanc = dataHora(r, "DTALTER_PEDVENDA_CANC_PI");
        FDtUltSincProduto = dataHora(r, "DATA_ULT_SINC_PRODUTOS_PI");
        FDtUltSincPagamento = dataHora(r, "DT_ULT_SINC_PAGAMENTO_PI");
        FDtUltSincDevolucoes = dataHora(r, "DT_ULT_SINC_DEVOLUCOES_PI");
        FConta = texto(r, "CONTA_PI");
        FLogistic = texto(r, "LOGISTIC_PI");
        FDesctoNaoDestacNFPedido = texto(r, "DESCTO_N_DESTAC_NF_PI");
        FIncEstoquePadrao = inteiro(r, "INC_ESTOQUE_PADRAO_PI");
        FTipoFretePadrao = inteiro(r, "TIPO_FRETE_PADRAO_PI");
        FTipoEtiqueta = texto(r, "ETIQ_TIPO_PI");
        FEnviarNFe = texto(r, "ENVIAR_NFE_PI");
        FArmazem = texto(r, "ARMAZEM_PI");
        FCNPJIntermediador = texto(r, "CNPJ_INTERMEDIADOR_PI");
        FNomeIntermediador = texto(r, "NOME_INTERMEDIADOR_PI");
        SetGrupo(inteiro(r, "GRUPO_PERFIL_PI"));
    }

    if (FIntegrador == 0) avisar("O Integrador não foi definido para o Perfil selecionado.");
    if (FIdTabPrecosPadrao == 0) avisar("A Tabela de Preços padrão não foi definida para o Perfil selecionado.");
    if (FIdPrazoPadrao == 0) avisar("O Prazo de Pagamento padrão não foi definido para o Perfil selecionado.");
    if (FIdRepresPadrao == 0) avisar("O Representante padrão não foi definido para o Perfil selecionado.");
    if (FNiveisEnvioProd == 0 && FIntegrador == kShopee) FNiveisEnvioProd = 2;
    if (FIdTranspPadrao == 0) avisar("A Transportadora padrão não foi definida para o Perfil selecionado.");
    if (FFilialPedido == 0) avisar("A Filial de Pedido padrão não foi definida para o Perfil selecionado.");
    if (FTokenAcesso.empty()) avisar("O Token de Acesso não foi definido para o Perfil selecionado.");
    if (FSenhaAcesso.empty()) avisar("A Senha de Acesso não foi definida para o Perfil selecionado.");
    if (FDocumentoAcesso.empty()) avisar("O Documento de Acesso não foi definido para o Perfil selecionado.");
    if (FLogistic.empty() && FIntegrador == kShopee)
        avisar("O Canal de Transporte não foi definido para o Perfil selecionado.");
    if (FEstoqueUnificado && FGrupo == 0) avisar("O Grupo do Perfil não foi definido para o Perfil selecionado.");
    if (FArmazem.empty() && FIntegrador == kTikTok) avisar("O Armazem não foi definido para o Perfil selecionado.");

    if (!FDtUltSincProduto) FDtUltSincProduto = kPrimeiraSincProduto;
}

void TIntegracao::SetGrupo(std::int32_t value)
{
    if (value == FGrupo) return;
    FGrupo = value;
    FListaPerfisGrupo.clear();
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att,
                    "SELECT * \n"
                    "FROM E_PERFIL_INTEGRACAO P\n"
                    "   INNER JOIN E_INTEGRACAO I ON I.ID_IN = P.ID_INTEGRACAO_PI\n"
                    "WHERE P.STATUS_PI = 'A'  AND I.STATUS_IN = 'A' \n"
                    "    AND P.GRUPO_PERFIL_PI = :GRUPO",
                    &tr);
    q.bind("GRUPO", value);
    for (const auto& r : q.query(tr)) FListaPerfisGrupo.push_back({inteiro(r, "ID_PI"), texto(r, "DESCRICAO_PI")});
}

void TIntegracao::SelecionaPrimeiroPerfil()
{
    if (!FListaPerfisGrupo.empty()) SetPerfilIntegracao(FListaPerfisGrupo.front().Codigo);
}

std::string TIntegracao::GetTipoEtiqueta() const
{
    if (!FTipoEtiqueta.empty()) return FTipoEtiqueta;
    switch (FIntegrador) {
        case kMercadoLivre:
        case kTikTok:
            return "ZPL";
        case kShopee:
            return "THERMAL_AIR_WAYBILL";
        case kShein:
            return "PDF";
        default:
            return {};
    }
}

void TIntegracao::AddLogFile(const std::string& pTexto) const { dm_->AddLogFile("MPErrorLog.log", pTexto); }

void TIntegracao::AddLogThread(const std::string& pTexto) const
{
    if (FThread) dm_->AddLogFile("ThreadLog.log", pTexto);
}

}  // namespace nmp::engine
