/*
 * Builds the query text for one integration profile, turns one of its rows into a
 * TPerfilIntegracao value and lists the settings that value lacks. The three go in that order:
 * sqlPerfilIntegracao's text is run with :ID_PI bound, its row goes to perfilDaLinha with the same
 * unified-stock flag, and avisosPerfil checks the result. The flag must match across both calls
 * because the NIVEL_GRUPO column exists only in the unified-stock variant of the query.
 */
#include "engine/Perfil.h"

#include "database/Firebird.h"

namespace nmp::engine {

namespace {

// Used as the products mark when DATA_ULT_SINC_PRODUTOS_PI is null, so a product sync always has a
// starting date.
const db::Timestamp kPrimeiraSincProduto = db::Timestamp::parse("2010-01-01 00:00:00");

std::int32_t inteiro(const db::Row& r, const char* campo) { return std::int32_t(r[campo].asInt()); }
std::string texto(const db::Row& r, const char* campo) { return r[campo].asString(); }
// A null column gives an empty TDataHora rather than a timestamp, so callers can tell an unset
// mark from a real date.
TDataHora dataHora(const db::Row& r, const char* campo)
{
    const db::Value& v = r[campo];
    if (v.isNull()) return std::nullopt;
    return v.asTimestamp();
}

}  // namespace

std::string sqlPerfilIntegracao(bool estoqueUnificado)
{
    // The price table and payment term codes are translated to their ids, with 0 when no row
    // matches. Branches numbered below 100 give the branch's CGC_FI as DOCUMENTO_FILIAL; any other
    // branch gives '*'.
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
    // Under unified stock the group's send level is read, defaulting to 2 when the group row's
    // level is null.
    if (estoqueUnificado)
        sql += ",\n  (SELECT COALESCE(G.NIVEL_ENVIO_PROD_GP, 2) FROM E_GRUPO_PERFIL G WHERE G.ID_GP = GRUPO_PERFIL_PI) "
               "NIVEL_GRUPO";
    sql += "\nFROM E_PERFIL_INTEGRACAO\nWHERE ID_PI = :ID_PI";
    return sql;
}

// 'estoqueUnificado' must be the value given to sqlPerfilIntegracao, or NIVEL_GRUPO is read from a
// row that lacks it.
TPerfilIntegracao perfilDaLinha(const db::Row& r, bool estoqueUnificado)
{
    TPerfilIntegracao p;
    p.Id = inteiro(r, "ID_PI");
    p.Integrador = inteiro(r, "ID_INTEGRACAO_PI");
    p.IdTabPrecosPadrao = inteiro(r, "ID_TAB_PRECO");
    p.IdPrazoPadrao = inteiro(r, "ID_PRAZO_PAGTO");
    p.IdRepresPadrao = inteiro(r, "ID_REPRES_PADRAO_PI");
    // The group's level replaces the profile's own only under unified stock.
    p.NiveisEnvioProd = estoqueUnificado ? inteiro(r, "NIVEL_GRUPO") : inteiro(r, "NIVEIS_ENVIO_PROD_PI");
    p.IdTranspPadrao = inteiro(r, "ID_TRANSP_PADRAO_PI");
    p.FilialPedido = inteiro(r, "FILIAL_PEDVENDA_PI");
    p.TokenAcesso = texto(r, "TOKEN_ACESSO_PI");
    p.SenhaAcesso = texto(r, "SENHA_ACESSO_PI");
    p.DocumentoAcesso = texto(r, "DOCUMENTO_FILIAL");
    p.Marcas.Pedidos = dataHora(r, "DTALTER_PEDVENDA_PI");
    p.Marcas.PedidosCanc = dataHora(r, "DTALTER_PEDVENDA_CANC_PI");
    p.Marcas.Produtos = dataHora(r, "DATA_ULT_SINC_PRODUTOS_PI");
    // Only the products mark gets a default; a null orders, cancellations, payments or returns
    // mark stays empty.
    if (!p.Marcas.Produtos) p.Marcas.Produtos = kPrimeiraSincProduto;
    p.Marcas.Pagamentos = dataHora(r, "DT_ULT_SINC_PAGAMENTO_PI");
    p.Marcas.Devolucoes = dataHora(r, "DT_ULT_SINC_DEVOLUCOES_PI");
    p.Conta = texto(r, "CONTA_PI");
    p.Logistic = texto(r, "LOGISTIC_PI");
    p.DesctoNaoDestacNFPedido = texto(r, "DESCTO_N_DESTAC_NF_PI");
    p.IncEstoquePadrao = inteiro(r, "INC_ESTOQUE_PADRAO_PI");
    p.TipoFretePadrao = inteiro(r, "TIPO_FRETE_PADRAO_PI");
    p.TipoEtiqueta = texto(r, "ETIQ_TIPO_PI");
    p.EnviarNFe = texto(r, "ENVIAR_NFE_PI");
    p.Armazem = texto(r, "ARMAZEM_PI");
    p.CNPJIntermediador = texto(r, "CNPJ_INTERMEDIADOR_PI");
    p.NomeIntermediador = texto(r, "NOME_INTERMEDIADOR_PI");
    p.Grupo = inteiro(r, "GRUPO_PERFIL_PI");
    p.EstoqueUnificado = estoqueUnificado;
    return p;
}

// Checks are made in a fixed order, one message per gap. For example, a profile with Integrador 0
// and an empty token gives two messages, the integrator's first.
std::vector<std::string> avisosPerfil(const TPerfilIntegracao& p)
{
    std::vector<std::string> a;
    if (p.Integrador == kSemIntegrador) a.push_back("O Integrador não foi definido para o Perfil selecionado.");
    if (p.IdTabPrecosPadrao == 0) a.push_back("A Tabela de Preços padrão não foi definida para o Perfil selecionado.");
    if (p.IdPrazoPadrao == 0) a.push_back("O Prazo de Pagamento padrão não foi definido para o Perfil selecionado.");
    if (p.IdRepresPadrao == 0) a.push_back("O Representante padrão não foi definido para o Perfil selecionado.");
    if (p.IdTranspPadrao == 0) a.push_back("A Transportadora padrão não foi definida para o Perfil selecionado.");
    if (p.FilialPedido == 0) a.push_back("A Filial de Pedido padrão não foi definida para o Perfil selecionado.");
    if (p.TokenAcesso.empty()) a.push_back("O Token de Acesso não foi definido para o Perfil selecionado.");
    if (p.SenhaAcesso.empty()) a.push_back("A Senha de Acesso não foi definida para o Perfil selecionado.");
    if (p.DocumentoAcesso.empty()) a.push_back("O Documento de Acesso não foi definido para o Perfil selecionado.");
    // A missing group matters only under unified stock, where stock is shared across the group's
    // profiles.
    if (p.EstoqueUnificado && p.Grupo == 0) a.push_back("O Grupo do Perfil não foi definido para o Perfil selecionado.");
    return a;
}

}  // namespace nmp::engine
