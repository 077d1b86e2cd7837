/*
 * Builds a demonstration installation in a folder: a settings file of freshly drawn values, three
 * embedded Firebird databases made from the ERP's scripts, the connection files, the users' stored
 * passwords and the authorised NF-e XML of each demo invoice. criarDemo runs these steps in order.
 * It writes the settings file first, because apontarDemo and the password step read their cipher
 * and orders from it. It creates the databases before apontarDemo, which connects to ACESSO.FDB
 * and EMPRESA.FDB. apontarDemo sets each branch's NF-e folder, which escreverNotasDemo later reads
 * back to place the XML files.
 */
#include "cli/CriarDemo.h"

#include "database/DPrinc.h"
#include "database/Firebird.h"
#include "database/Installation.h"
#include "database/SenhaERP.h"
#include "fulfilment/core/NotaFiscal.h"
#include "platform/IniFile.h"
#include "platform/SinaisParada.h"
#include "platform/Texto.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace nmp::erp {
// Gives the text of an ERP script by its name; scriptERP takes an empty view to mean the script
// does not exist.
std::string_view arquivo(std::string_view nome);
}

namespace nmp::cli {

namespace fs = std::filesystem;
using namespace nmp::db;

namespace {

// Copies the script out of the view and throws a runtime_error naming the script when it is empty,
// so a wrong name stops the build before any SQL runs.
std::string scriptERP(const std::string& nome)
{
    auto s = erp::arquivo(nome);
    if (s.empty()) throw std::runtime_error("Script do ERP não encontrado: " + nome);
    return std::string(s);
}

// Draws each of the n characters uniformly and independently from alfabeto, so repeats are
// allowed. alfabeto must not be empty: size() - 1 is the top of the distribution.
std::string aleatorio(std::mt19937_64& rng, std::size_t n, std::string_view alfabeto)
{
    std::uniform_int_distribution<std::size_t> d(0, alfabeto.size() - 1);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(alfabeto[d(rng)]);
    return s;
}

std::string hex(std::mt19937_64& rng, std::size_t n) { return aleatorio(rng, n, "0123456789abcdef"); }

// Thirty numbers from 1 to 20 joined by commas, with no leading comma and repeats allowed, e.g.
// "7,1,20,7,...".
std::string ordemAleatoria(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> d(1, 20);
    std::string s;
    for (int i = 0; i < 30; ++i) s += (i ? "," : "") + std::to_string(d(rng));
    return s;
}

// Values that a real installation receives from the ERP and the maker; the
// demo makes its own so that nothing secret lives in the repository.
void escreverImplantacao(const TInstalacao& inst)
{
    std::random_device rd;
    // Two 32-bit draws of random_device are combined into one 64-bit seed, so each demo gets
    // values of its own.
    std::mt19937_64 rng((std::uint64_t(rd()) << 32) ^ rd());
    const std::string_view alnum = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    platform::IniFile ini;
    ini.writeString("BANCO", "SENHA1", "masterkey");
    // SENHA2 to SENHA8 are seven random 8-character values; only SENHA1 is fixed.
    for (int i = 2; i <= 8; ++i) ini.writeString("BANCO", "SENHA" + std::to_string(i), aleatorio(rng, 8, alnum));
    std::uniform_int_distribution<int> w(1, 65535);
    ini.writeString("CIFRA_PRINCIPAL", "INICIO", std::to_string(w(rng)));
    // The OR with 1 forces the multiplier odd: a draw of 4000 is written as 4001, while an odd
    // draw stays as it is.
    ini.writeString("CIFRA_PRINCIPAL", "MULTIPLICADOR", std::to_string(w(rng) | 1));
    ini.writeString("CIFRA_PRINCIPAL", "INCREMENTO", std::to_string(w(rng)));
    ini.writeString("LOGIN", "ORDEM1", ordemAleatoria(rng));
    ini.writeString("LOGIN", "ORDEM2", ordemAleatoria(rng));
    ini.writeString("LOGIN", "SAL_SUPORTE", aleatorio(rng, 8, alnum));
    ini.writeString("SERVICOS", "SENHA_SERVICO", hex(rng, 32));
    // The stand-in services need no time to settle after a listing is created.
    ini.writeString("SERVICOS", "PAUSA_PUBLICACAO_MS", "0");
    ini.writeString("SERVIDOR_ACESSO", "SENHA_BASIC", hex(rng, 32));
    // 8192 hex characters, drawn like the 32-character values above.
    ini.writeString("SERVIDOR_ACESSO", "TABELA_CHAVES", hex(rng, 8192));

    // The stand-in services that serve this demo (norvikmp-sandbox --pasta)
    // read their accounts here and write back the addresses they serve; the
    // program finds those addresses here too.
    const std::string_view pontuacao = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789-_.";
    ini.writeString("SANDBOX", "ARQUIVO_CA", "sandbox-ca.pem");
    ini.writeString("SANDBOX", "PEDIDOS_DEMO", "S");
    ini.writeString("SANDBOX", "CLIENTE_PROGRAMA_ID", aleatorio(rng, 45, pontuacao));
    ini.writeString("SANDBOX", "CLIENTE_PROGRAMA_SEGREDO", aleatorio(rng, 15, pontuacao));
    ini.writeString("SANDBOX", "EMPRESA", "NORVIK DEMONSTRAÇÃO LTDA");
    ini.writeString("SANDBOX", "CNPJ_1", "34861725000196;NORVIK DEMONSTRAÇÃO LTDA - MATRIZ");
    ini.writeString("SANDBOX", "CNPJ_2", "34861725000277;NORVIK DEMONSTRAÇÃO LTDA - CENTRO DE DISTRIBUIÇÃO");
    // Each entry holds fields separated by ';'; the fourth entry carries one field more than the
    // others.
    const char* perfis[] = {"demo-shopee;segredo-demo-shopee;*;3", "demo-shein;segredo-demo-shein;*;4",
                            "demo-tiktok;segredo-demo-tiktok;*;5", "demo-mercadolivre;segredo-demo-mercadolivre;*;2;123456789",
                            "demo-skyhub@norvik.com.br;segredo-demo-skyhub;*;1"};
    // The loop bound matches the five entries of perfis, giving PERFIL_1 to PERFIL_5.
    for (int i = 0; i < 5; ++i) ini.writeString("SANDBOX", "PERFIL_" + std::to_string(i + 1), perfis[i]);
    ini.writeString("SANDBOX", "USUARIO_ACESSO_1", "DEMO;demo");
    ini.writeString("SANDBOX", "USUARIO_ACESSO_2", "OPERADOR;operador");
    ini.writeString("SANDBOX", "USUARIO_ACESSO_3", "VISITANTE;visitante");
    ini.writeString("SANDBOX", "SKYHUB_CHAVE_GERENTE", aleatorio(rng, 10, alnum));
    ini.writeString("SANDBOX", "SKYHUB_USUARIO", "norvik");
    ini.writeString("SANDBOX", "SKYHUB_SENHA", aleatorio(rng, 11, alnum));
    ini.writeString("SANDBOX", "SKYHUB_EMAIL", "skyhub@norvikdemo.com.br");
    ini.writeString("SANDBOX", "SKYHUB_API_KEY", aleatorio(rng, 20, alnum));
    ini.save(inst.arquivoImplantacao());
    // Once the file is saved, its permissions are cut to owner read and write, so other local
    // users cannot read the generated values.
    fs::permissions(inst.arquivoImplantacao(), fs::perms::owner_read | fs::perms::owner_write);
}

// Writes the three connection sections, which share every setting except DATABASE, a file under
// 'dados'. It also writes a parameters file whose HOST line is left commented out.
void escreverConexoes(const TInstalacao& inst, const fs::path& dados)
{
    platform::IniFile ini;
    const std::pair<const char*, const char*> bancos[] = {
        {"BD-KVR", "EMPRESA.FDB"}, {"BD-CATALOGO", "CATALOGO.FDB"}, {"BD-ACESSO", "ACESSO.FDB"}};
    for (auto [secao, arquivo] : bancos) {
        // An empty SERVER opens the file with the embedded engine.
        ini.writeString(secao, "SERVER", "");
        ini.writeString(secao, "PORT", "3050");
        ini.writeString(secao, "DATABASE", (dados / arquivo).string());
        ini.writeString(secao, "USER", "SYSDBA");
        ini.writeString(secao, "VERSAO_FIREBIRD", "3.0");
        ini.writeString(secao, "CHAVE", "1");
    }
    ini.save(inst.arquivoConexao());
    // No access-server host: the company database comes from norvikmp.ini.
    std::ofstream par(inst.arquivoParametros(), std::ios::binary | std::ios::trunc);
    // Written with CRLF line ends; the only key is behind ';', so the section stays empty.
    par << "[KVRSERVER]\r\n; HOST=servidor:porta do servidor de acesso do ERP\r\n";
    // The stream state is checked after the write, so a failed open or write both raise the error.
    if (!par) throw std::runtime_error("Não foi possível gravar " + inst.arquivoParametros().string());
}

fs::path pastaNFe(const fs::path& pasta) { return pasta / "NFe"; }

// Escapes '&', '<' and '>' for XML element text, so "A&B" becomes "A&amp;B". Quotes are left as
// they are, which is only right because the result never goes into an attribute.
std::string xmlTexto(const std::string& s)
{
    std::string r;
    for (char c : s) {
        if (c == '&') r += "&amp;";
        else if (c == '<') r += "&lt;";
        else if (c == '>') r += "&gt;";
        else r += c;
    }
    return r;
}

// The authorised NF-e of each demo invoice, where the ERP keeps it (the
// branch's NF-e folder, by branch when the ERP says so, by month of issue).
// The issuer is the demo company and the files are of the test environment
// (tpAmb 2): nothing in them is a real invoice.
void escreverNotasDemo(TdmPrinc& dm)
{
    Attachment& att = dm.fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    // Sale invoices ('V') that have an access key, with the issuing branch, the client when
    // present, and the DANFE parameter that decides whether XML files are split by branch.
    Statement notas(att,
                    "select N.FILIAL_NS, N.DOCTO_NS, N.SERIE_NS, N.EMISSAO_NS, N.VALOR_NS, N.VRMERC_NS, N.CHAVE_NFE_NS, "
                    "F.EMISNOTA_DIR_NFE_FI, F.NOME_FI, F.CGC_FI, F.IE_FI, F.CIDADE_FI, F.UF_FI, C.NOME_CL, C.CGC_CL, "
                    "(select coalesce(P.VALOR_PA, 'N') from PARAM P where P.GRUPO_PA = 'DANFE' and "
                    "P.PARAM_PA = 'SEPARA_XML_POR_FILIAL') SEPARA "
                    "from NOTASAI N join FILIAL F on F.COD_FI = N.FILIAL_NS left join CLIENTE C on C.COD_CL = N.CODCLI_NS "
                    "where N.TPNOTA_NS = 'V' and N.CHAVE_NFE_NS is not null",
                    &tr);
    // Prepared once and rebound for each invoice, giving its items in ITEM_SA order.
    Statement itens(att,
                    "select I.ITEM_SA, P.CODIGO_PI, I.DESC_SA, I.CFOP_SA, I.QTDE_SA, I.PRECO_SA from ITENSNS I "
                    "left join PROD_ITEM_ESTOQUE P on P.ID_PI = I.ID_PROD_ITEM_ESTOQUE_SA "
                    "where I.FILIAL_SA = :FILIAL and I.DOCTO_SA = :DOCTO and I.SERIE_SA = :SERIE order by I.ITEM_SA",
                    &tr);
    for (const Row& n : notas.query(tr)) {
        fulfilment::TDadosNFe d;
        d.ChaveNF = n["CHAVE_NFE_NS"].asString();
        d.DirEnvXml = n["EMISNOTA_DIR_NFE_FI"].asString();
        // A missing DANFE parameter row yields NULL here, which counts as "N", meaning no split by
        // branch.
        d.SeparaXmlPorFilial = n["SEPARA"].isNull() ? "N" : n["SEPARA"].asString();
        d.Filial = std::int32_t(n["FILIAL_NS"].asInt());
        const Timestamp emissao = n["EMISSAO_NS"].asTimestamp();
        // The first 19 characters of the ISO text, with the character at index 10 forced to 'T'
        // and a fixed -03:00 offset added. The same value serves as both dhEmi and dhRecbto.
        std::string dh = emissao.toIso().substr(0, 19);
        dh[10] = 'T';
        dh += "-03:00";
        std::string det;
        itens.bind("FILIAL", n["FILIAL_NS"]).bind("DOCTO", n["DOCTO_NS"]).bind("SERIE", n["SERIE_NS"]);
        // Numbers the items 1, 2, 3... within each invoice, whatever ITEM_SA holds.
        int item = 0;
        for (const Row& i : itens.query(tr)) {
            const double qtde = i["QTDE_SA"].asDouble(), preco = i["PRECO_SA"].asDouble();
            char valores[160];
            // qCom gets four decimals, while the unit price and the line total get two; vProd is
            // quantity times price, e.g. 2 × 49.90 gives 99.80.
            std::snprintf(valores, sizeof valores,
                          "<qCom>%.4f</qCom><vUnCom>%.2f</vUnCom><vProd>%.2f</vProd>", qtde, preco, qtde * preco);
            det += "<det nItem=\"" + std::to_string(++item) + "\"><prod><cProd>" + xmlTexto(i["CODIGO_PI"].asString()) +
                   "</cProd><xProd>" + xmlTexto(i["DESC_SA"].asString()) + "</xProd><NCM>64041900</NCM><CFOP>" +
                   i["CFOP_SA"].asString() + "</CFOP><uCom>UN</uCom>" + valores + "</prod></det>";
        }
        char totais[160];
        std::snprintf(totais, sizeof totais, "<ICMSTot><vProd>%.2f</vProd><vNF>%.2f</vNF></ICMSTot>",
                      n["VRMERC_NS"].asDouble(), n["VALOR_NS"].asDouble());
        const std::string cpf = n["CGC_CL"].asString();
        // The key must have at least 44 characters, since substr(43, 1) throws out_of_range on a
        // shorter one. stoll drops the leading zeros of DOCTO, so "000123" gives nNF 123, while
        // nProt takes DOCTO without its first character. An 11-character CGC_CL is written as CPF
        // and any other length as CNPJ.
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + d.ChaveNF +
            "\" versao=\"4.00\"><ide><cUF>" + d.ChaveNF.substr(0, 2) + "</cUF><cNF>" + d.ChaveNF.substr(35, 8) +
            "</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod><serie>" + n["SERIE_NS"].asString() + "</serie><nNF>" +
            std::to_string(std::stoll(n["DOCTO_NS"].asString())) + "</nNF><dhEmi>" + dh +
            "</dhEmi><tpNF>1</tpNF><tpAmb>2</tpAmb><cDV>" + d.ChaveNF.substr(43, 1) + "</cDV></ide><emit><CNPJ>" +
            n["CGC_FI"].asString() + "</CNPJ><xNome>" + xmlTexto(n["NOME_FI"].asString()) + "</xNome><enderEmit><xMun>" +
            xmlTexto(n["CIDADE_FI"].asString()) + "</xMun><UF>" + n["UF_FI"].asString() + "</UF></enderEmit><IE>" +
            n["IE_FI"].asString() + "</IE></emit><dest>" + (cpf.size() == 11 ? "<CPF>" + cpf + "</CPF>" : "<CNPJ>" + cpf + "</CNPJ>") +
            "<xNome>" + xmlTexto(n["NOME_CL"].asString()) + "</xNome></dest>" + det + "<total>" + totais +
            "</total></infNFe></NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>DEMO</verAplic><chNFe>" +
            d.ChaveNF + "</chNFe><dhRecbto>" + dh + "</dhRecbto><nProt>1352600000" + n["DOCTO_NS"].asString().substr(1) +
            "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>\n";
        // The path comes from the branch folder, the split flag and the key. Its folders are
        // created first, so the write does not fail on a fresh tree.
        const fs::path arquivo = fulfilment::CaminhoXmlNFe(d);
        fs::create_directories(arquivo.parent_path());
        fulfilment::GravarArquivo(arquivo, xml);
    }
}

}  // namespace

// Creates the database file and runs the scripts in the given order on one attachment. Each script
// has every replacement applied before it runs. A DbError becomes a runtime_error carrying the
// script name and the failing SQL, while other exceptions pass through unchanged.
void criarBancoDeScripts(const std::string& database, const std::vector<std::string>& scripts,
                         const std::vector<std::pair<std::string, std::string>>& trocas)
{
    ConnectionParams p;
    p.database = database;
    Attachment att = Attachment::create(p);
    // Creating the first database loads the embedded engine, which takes
    // the stop signals for itself.
    platform::restaurarSinaisParada();
    for (const auto& s : scripts) {
        try {
            std::string texto = scriptERP(s);
            // Replacements apply in order, each over the whole text, so a later pair also sees
            // what an earlier one produced.
            for (const auto& [de, para] : trocas) texto = texto::substituir(texto, de, para);
            runScript(att, texto);
        } catch (const DbError& e) {
            throw std::runtime_error("Falha no script " + s + ": " + e.what() + "\n" + e.sql());
        }
    }
    att.close();
}

void criarDemo(const fs::path& pastaInformada, IMessageSink& sink)
{
    fs::path pasta = fs::absolute(pastaInformada);
    TInstalacao inst(pasta);
    // An existing connection file marks a folder that is already installed; nothing in it is
    // touched.
    if (fs::exists(inst.arquivoConexao()))
        throw std::runtime_error("Já existe uma instalação em " + pasta.string() + ".");
    fs::path dados = pasta / "dados";
    fs::create_directories(dados);
    fs::create_directories(inst.pastaSQL());
    escreverImplantacao(inst);

    sink.linha("Criando o banco de acesso...");
    criarBancoDeScripts((dados / "ACESSO.FDB").string(), {"ddl/acesso.sql", "demo/acesso_demo.sql"});
    sink.linha("Criando o banco do catálogo...");
    criarBancoDeScripts((dados / "CATALOGO.FDB").string(), {"ddl/catalogo.sql", "demo/catalogo_demo.sql"});
    sink.linha("Criando o banco da empresa...");
    criarBancoDeScripts((dados / "EMPRESA.FDB").string(),
                        {"ddl/company_erp.sql", "ddl/company_integracao.sql", "demo/company_demo.sql"},
                        {{"{{DIR_NFE}}", pastaNFe(pasta).string()}});
    apontarDemo(pasta);

    TdmPrinc dm(inst, sink, sessaoSuporte());
    TImplantacao imp(inst.arquivoImplantacao());

    // Users get their passwords in the ERP's stored form.
    {
        // The orders come from the settings file written above; the passwords are the ones listed
        // under USUARIO_ACESSO_ in that file.
        auto ordens = TOrdensSenha::ler(imp.valor("LOGIN", "ORDEM1"), imp.valor("LOGIN", "ORDEM2"));
        Attachment& acesso = dm.fdConAcesso();
        Transaction tr(acesso);
        Statement upd(acesso, "update USUARIOS set SENHA_US = :SENHA where NOME_US = :NOME", &tr);
        for (auto [nome, senha] : {std::pair{"DEMO", "demo"}, {"OPERADOR", "operador"}, {"VISITANTE", "visitante"}}) {
            upd.bind("SENHA", formatarSenhaERP(nome, senha, ordens)).bind("NOME", std::string(nome));
            upd.execute(tr);
        }
        tr.commit();
    }

    sink.linha("Aplicando as atualizações do banco...");
    auto r = dm.AtualizarScripts();
    // Any failed update stops the build; the folder and databases made so far stay on disk.
    if (!r.falhas.empty()) throw std::runtime_error("Atualizações do banco falharam na criação da demonstração.");
    // Runs after AtualizarScripts, on the company database in the state those updates leave it.
    runScript(dm.fdConKVR(), scriptERP("demo/company_integracao_demo.sql"));
    escreverNotasDemo(dm);
    sink.linha("Instalação de demonstração criada em " + pasta.string());
}

// Points the folder's files and databases at its own path. It rewrites the connection files, the
// stored principal path and every branch's NF-e folder, and it needs the settings file and both
// databases to exist already.
void apontarDemo(const fs::path& pastaInformada)
{
    const fs::path pasta = fs::absolute(pastaInformada);
    const TInstalacao inst(pasta);
    const fs::path dados = pasta / "dados";
    escreverConexoes(inst, dados);
    fs::create_directories(pastaNFe(pasta));
    ConnectionParams p;
    // The principal path is written enciphered, as the ERP's tools do.
    {
        const std::string cifrado =
            cifrarCaminhoPrincipal((dados / "EMPRESA.FDB").string(), TImplantacao(inst.arquivoImplantacao()).cifraPrincipal());
        p.database = (dados / "ACESSO.FDB").string();
        Attachment acesso = Attachment::connect(p);
        Transaction tr(acesso);
        // The delete and the insert share one transaction, so BD_PRINCIPAL ends up with exactly
        // the one new row.
        Statement(acesso, "delete from BD_PRINCIPAL", &tr).execute(tr);
        Statement ins(acesso, "insert into BD_PRINCIPAL (SENHA) values (:SENHA)", &tr);
        // The enciphered text is bound as raw bytes.
        ins.bind("SENHA", Bytes(cifrado.begin(), cifrado.end()));
        ins.execute(tr);
        tr.commit();
    }
    {
        p.database = (dados / "EMPRESA.FDB").string();
        Attachment empresa = Attachment::connect(p);
        Transaction tr(empresa);
        // There is no where clause, so every branch gets the same NF-e folder.
        Statement upd(empresa, "update FILIAL set EMISNOTA_DIR_NFE_FI = :DIR", &tr);
        upd.bind("DIR", pastaNFe(pasta).string());
        upd.execute(tr);
        tr.commit();
    }
}

}  // namespace nmp::cli
