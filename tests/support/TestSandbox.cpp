/*
 * Sets up the service test environment. The constructor starts a sandbox that knows five clients
 * and writes the sandbox's addresses and credentials into the installation's deployment settings.
 * It then opens the data module and seeds the company database with a branch, a price table, a
 * payment term and one active profile per client. log and pedidosPara read back what happened, and
 * servirPedidosShopee only edits a sandbox config, so it affects only a sandbox built from that
 * config afterwards.
 */
#include "support/TestSandbox.h"

#include <fstream>
#include <sstream>

namespace nmp::test {

using sandbox::Json;

AmbienteServicos::AmbienteServicos()
{
    sandbox::SandboxConfig cfg;
    cfg.servicePassword = "senha-servico-teste";
    cfg.partnerId = "pid-teste";
    cfg.programClientId = "cliente-programa";
    cfg.programClientSecret = "segredo-programa";
    cfg.skyhubManagerKey = "chave-gerente";
    cfg.skyhubPassword = "senha-gateway";
    cfg.skyhubEmail = "skyhub@norvik.test";
    cfg.skyhubApiKey = "api-key-skyhub";
    Json clientes = Json::array();
    // Gives profile p the integrator value integradores[p - 1], so profile 1 gets 3 and profile 4
    // gets 2. The sandbox clients and the database profiles both read this array, so the two
    // always agree.
    const int integradores[] = {3, 4, 5, 2, 1};
    for (int p = 1; p <= 5; ++p)
        clientes.push_back({{"client_id", "cliente-" + std::to_string(p)},
                            {"client_secret", segredo(p)},
                            {"client_document", "*"},
                            {"integrator", integradores[p - 1]},
                            {"seller_id", "777"}});
    // Replaces the whole initial state, leaving the clients as its only key.
    cfg.initialState = {{"clients", clientes}};
    sb = std::make_unique<sandbox::Sandbox>(cfg);
    sb->start();

    platform::IniFile imp(inst.pasta / "Implantacao.ini");
    Json a = sb->addresses();
    // Writes only the addresses the sandbox reports. Any key it lacks keeps the value already in
    // the settings file.
    for (const char* k : {"URL_API", "URL_WEB", "URL_SERVICOS", "URL_MERCADOLIVRE", "URL_MERCADOPAGO", "URL_SKYHUB"})
        if (a.contains(k)) imp.writeString("SERVICOS", k, a[k].get<std::string>());
    imp.writeString("SERVICOS", "ARQUIVO_CA", sb->caFile().string());
    imp.writeString("SERVICOS", "SENHA_SERVICO", cfg.servicePassword);
    imp.writeString("SERVICOS", "CLIENTE_PROGRAMA_ID", cfg.programClientId);
    imp.writeString("SERVICOS", "CLIENTE_PROGRAMA_SEGREDO", cfg.programClientSecret);
    imp.writeString("SERVICOS", "SKYHUB_CHAVE_GERENTE", cfg.skyhubManagerKey);
    imp.writeString("SERVICOS", "SKYHUB_SENHA", cfg.skyhubPassword);
    imp.writeString("SERVICOS", "SKYHUB_EMAIL", cfg.skyhubEmail);
    imp.writeString("SERVICOS", "SKYHUB_API_KEY", cfg.skyhubApiKey);
    imp.save();

    dm = std::make_unique<db::TdmPrinc>(inst.instalacao(), sink);
    db::Attachment& att = dm->fdConKVR();
    // These rows run outside the transaction below. The profiles refer to them through branch 1,
    // price table 'ECOM' and payment term 'AV'.
    att.executeImmediate("insert into FILIAL (COD_FI, NOME_FI, CGC_FI) values (1, 'MATRIZ', '34861725000196')");
    att.executeImmediate("insert into TABELA_PRECOS (ID_TP, COD_TP, DESC_TP) values (1, 'ECOM', 'E-COMMERCE')");
    att.executeImmediate("insert into PRAZOPAGTO (ID_PP, COD_PP, DESC_PP) values (1, 'AV', 'À VISTA')");
    att.executeImmediate("update E_INTEGRACAO set STATUS_IN = 'A'");
    att.executeImmediate("update CONFIG set NOME_EMPRESA = 'EMPRESA TESTE'");
    // All five profile inserts share one transaction. If any execute throws, the commit is never
    // reached.
    db::Transaction tr(att);
    db::Statement ins(att,
                      "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, COD_TAB_PRECO_PADRAO_PI, "
                      "COD_PRAZO_PADRAO_PI, ID_REPRES_PADRAO_PI, ID_TRANSP_PADRAO_PI, FILIAL_PEDVENDA_PI, "
                      "TOKEN_ACESSO_PI, SENHA_ACESSO_PI, STATUS_PI, LOGISTIC_PI, ARMAZEM_PI) values "
                      "(:ID, :INTEG, :DESCR, 'ECOM', 'AV', 1, 1, 1, :TOKEN, :SENHA, 'A', '91003', 'W1')",
                      &tr);
    for (int p = 1; p <= 5; ++p) {
        // Sets TOKEN to the sandbox's client_id and SENHA to its secret for the same p, so each
        // profile matches its sandbox client.
        ins.bind("ID", p)
            .bind("INTEG", integradores[p - 1])
            .bind("DESCR", "PERFIL " + std::to_string(p))
            .bind("TOKEN", "cliente-" + std::to_string(p))
            .bind("SENHA", segredo(p));
        ins.execute(tr);
    }
    tr.commit();
}

std::string AmbienteServicos::log(const char* nome) const
{
    // A missing file yields no characters, so the result is an empty string.
    std::ifstream in(inst.pasta / nome);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::size_t AmbienteServicos::pedidosPara(std::string_view caminho) const
{
    std::size_t n = 0;
    // Matches by substring, so "/orders" also counts requests to "/orders/123".
    for (const auto& r : sb->requests())
        if (r.path.find(caminho) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> servirPedidosShopee(sandbox::SandboxConfig& cfg, const std::string& prefixo, int n)
{
    Json detalhes = Json::array(), pagamentos = Json::array();
    std::vector<std::string> numeros;
    for (int i = 0; i < n; ++i) {
        // For prefixo "SP" and i = 2 this gives "SP100002".
        const std::string sn = prefixo + std::to_string(100000 + i);
        std::vector<sandbox::ItemShopee> itens;
        for (const char* tam : {"38", "39", "40"}) {
            sandbox::ItemShopee it;
            it.itemId = "990001";
            it.itemSku = "1001";
            it.modelSku = std::string("1001-001-") + tam;
            it.qtde = 1;
            it.preco = 199.9;
            itens.push_back(it);
        }
        detalhes.push_back(sandbox::detalheShopee(sn, 1765000000 + i, itens));
        pagamentos.push_back(sandbox::pagamentoShopee(sn, itens));
        numeros.push_back(sn);
    }
    // Overwrites only the "collections" key and keeps any clients already in the state.
    cfg.initialState["collections"] = {{"detalhes_shopee", detalhes}, {"pagamentos_shopee", pagamentos}};
    return numeros;
}

}  // namespace nmp::test
