/*
 * Finds, registers and refreshes ERP customers from the buyer data a marketplace sends. Texts are
 * cleaned first: accents mapped to plain letters, listed punctuation dropped, upper-cased and cut
 * to each column's width, while documents keep only digits and a few letters. VerificaCliente
 * finds a customer by filtered document, InserirCliente and GravarNovoCliente insert one (the
 * latter also checks the document finds a customer again and adds a type "02" address row), and
 * AtualizarCliente updates only the columns whose cleaned value differs. The municipality code is
 * looked up by cleaned city and state. Every routine works inside the caller's transaction and
 * none commits it.
 */
#include "orders/core/Clientes.h"

#include "platform/Json.h"

#include "platform/Texto.h"

#include <QString>

#include <stdexcept>
#include <vector>

namespace nmp::orders {

using db::Statement;
using db::Transaction;
using db::Value;
using Json = nlohmann::ordered_json;

namespace {

// Widths of the CLIENTE / ENDERCLI columns the routines fill.
constexpr std::size_t kNome = 60, kRua = 40, kNumero = 10, kCompl = 60, kBairro = 20, kCidade = 30;
// kDocumento is a limit, not a cut: a longer filtered document is refused by documentoCadastro.
constexpr std::size_t kFone = 30, kCep = 10, kEmail = 200, kUF = 2, kUsuario = 30, kDocumento = 20;

// Lookups take their value as a wide text: a value longer than the column
// finds nothing instead of failing the statement.
constexpr std::size_t kBusca = 200;

// "+ 0": the few rows of the document are sorted; ordered by the key itself
// the engine walks every customer until one matches, all of them for a
// new buyer.
constexpr const char* kSqlVerifica =
    "SELECT FIRST 1 COD_CL FROM CLIENTE C WHERE C.CGC_CL = CAST(:CNPJ AS VARCHAR(200)) ORDER BY C.COD_CL + 0";

// The code comes from the COD_CLIENTE generator and is returned; fixed values fill PAIS_CL '030',
// BLOQ_CL 'C', CONSUMIDOR_FINAL_CL 'S' and IND_INSCEST_CL '9'.
constexpr const char* kSqlInsere =
    "INSERT INTO CLIENTE(COD_CL, NOME_CL, CGC_CL, FONE_CL, RUA_CL, ENDER_NUMERO_CL, ENDER_COMPL_CL, BAIRRO_CL, "
    "CIDADE_CL, CODMUNICIPIO_CL, CEP_CL, UF_CL, PAIS_CL, DTCADAST_CL, EMAIL_CL, BLOQ_CL, USUARIO_CADASTRO_CL,"
    "CONSUMIDOR_FINAL_CL, IND_INSCEST_CL)\n"
    "VALUES (GEN_ID(COD_CLIENTE, 1), :NOME, :CNPJ, :FONE, :RUA, :NUMERO,:COMPLEMENTO,:BAIRRO, :CIDADE, :CODMUNICIPIO, "
    ":CEP,:UF,'030',CURRENT_TIMESTAMP, :EMAIL,'C',:DIGITADO,'S','9')\n"
    "RETURNING COD_CL";

// The country is fixed as '030' here too; the address type comes from the caller.
constexpr const char* kSqlInsereEndereco =
    "INSERT INTO ENDERCLI (CODCLI_EN, TIPO_EN, RUA_EN, BAIRRO_EN, CIDADE_EN, CEP_EN, UF_EN, PAIS_EN, NUMERO_EN, "
    "COMPL_EN, CODMUNICIPIO_EN)\n"
    "VALUES (:CLIENTE, :TIPO, :RUA, :BAIRRO, :CIDADE, :CEP, :UF, '030', :NUMERO, :COMPL, :CODMUNICIPIO)";

// Reads, by code, the columns AtualizarCliente compares its new values against.
constexpr const char* kSqlLeCliente =
    "SELECT COD_CL, NOME_CL, CGC_CL, FONE_CL, RUA_CL, ENDER_NUMERO_CL, ENDER_COMPL_CL, BAIRRO_CL, CIDADE_CL, "
    "CODMUNICIPIO_CL, CEP_CL, UF_CL, EMAIL_CL\n"
    "FROM CLIENTE\n"
    "WHERE COD_CL = :CODIGO";

// Matches either the state's description or its code, so a code already given comes back as
// stored.
constexpr const char* kSqlSiglaUF =
    "SELECT FIRST 1 UF_UF FROM UFS WHERE DESC_UF = CAST(:UF AS VARCHAR(200)) OR UF_UF = CAST(:UF AS VARCHAR(200))";

// LIKE with no added wildcards: the city must match the name as given unless it carries its own %
// or _; among several matches the lowest code wins.
constexpr const char* kSqlMunicipio =
    "SELECT FIRST 1 M.CODIGO_MU, M.NOME_MU, U.UF_UF FROM MUNICIPIOS_IBGE M\n"
    "INNER JOIN UFS U ON U.COD_UF_IBGE_UF = M.COD_UF_MU\n"
    "WHERE M.NOME_MU LIKE CAST(:NOME AS VARCHAR(200))\n"
    "AND U.UF_UF = CAST(:UF AS VARCHAR(200))\n"
    "ORDER BY M.CODIGO_MU";

// Upper case can lengthen a text ("ß" → "SS"), so the cut is repeated last.
std::string cortar(std::string_view s, std::size_t n) { return texto::trim(texto::esquerda(s, n)); }

std::string limpo(std::string_view s, std::size_t n)
{
    // Cuts before upper-casing to bound the work, removes the listed characters, then cuts again.
    return cortar(LimparTexto(texto::maiusculas(texto::esquerda(s, n))), n);
}

std::string maiusculo(std::string_view s, std::size_t n) { return cortar(texto::maiusculas(texto::esquerda(s, n)), n); }

// Accents go before cleaning, so "São Paulo" becomes "SAO PAULO".
std::string cidadeLimpa(std::string_view s) { return limpo(RemoverAcentos(s), kCidade); }



}  // namespace

// ---- Text rules -------------------------------------------------------------

std::string RemoverAcentos(std::string_view texto)
{
    // NFC composes a letter and a separate combining accent into one character, so the switch
    // below catches both spellings.
    const QString entrada = QString::fromUtf8(texto.data(), qsizetype(texto.size())).normalized(QString::NormalizationForm_C);
    QString saida;
    saida.reserve(entrada.size());
    for (QChar c : entrada) {
        // Only these characters are mapped; any other non-ASCII character passes through
        // unchanged.
        switch (c.unicode()) {
            case u'á': case u'à': case u'â': case u'ã': case u'ª': saida += u'a'; break;
            case u'Á': case u'À': case u'Â': case u'Ã': saida += u'A'; break;
            case u'é': case u'ê': saida += u'e'; break;
            case u'É': case u'Ê': saida += u'E'; break;
            case u'í': saida += u'i'; break;
            case u'Í': saida += u'I'; break;
            case u'ó': case u'ô': case u'õ': case u'º': saida += u'o'; break;
            case u'Ó': case u'Ô': case u'Õ': saida += u'O'; break;
            case u'ú': case u'ü': saida += u'u'; break;
            case u'Ú': case u'Ü': saida += u'U'; break;
            case u'ç': saida += u'c'; break;
            case u'Ç': saida += u'C'; break;
            // The section sign becomes the four characters "Par.", so the result can be longer
            // than the input.
            case u'§': saida += QStringLiteral("Par."); break;
            case u'´': break;
            default: saida += c;
        }
    }
    return saida.toStdString();
}

std::string LimparTexto(std::string_view texto)
{
    // Removed wherever they appear, quotes and line breaks included; apostrophes, hyphens, commas,
    // periods, @, * and letters are kept.
    static constexpr std::string_view kRemovidos = "\r\n\"!#$%&()+/:;<=>?[\\]^{|}~";
    std::string out;
    out.reserve(texto.size());
    for (char c : texto)
        if (kRemovidos.find(c) == std::string_view::npos) out += c;
    // Trim comes last, so spaces left at the ends after removal go too: "(ABC) " becomes "ABC".
    return texto::trim(out);
}

// Keeps digits and the upper-case letters M, L, S and H; dots, dashes, slashes and all else are
// dropped, so "123.456.789-09" becomes "12345678909".
std::string FiltrarDocumento(std::string_view documento)
{
    std::string out;
    for (char c : documento)
        if ((c >= '0' && c <= '9') || c == 'M' || c == 'L' || c == 'S' || c == 'H') out += c;
    return out;
}

// ---- Routines -------------------------------------------------------------------

std::int32_t TClientes::VerificaCliente(const std::string& pCNPJ, Transaction& tr) const
{
    const std::string doc = FiltrarDocumento(pCNPJ);
    // A document with nothing left after filtering finds no customer: 0, with no query run.
    if (doc.empty()) return 0;
    Statement q(tr.attachment(), kSqlVerifica, &tr);
    // Compared against CGC_CL as stored, so only documents saved filtered are found.
    q.bind("CNPJ", texto::esquerda(doc, kBusca));
    auto row = q.queryOne(tr);
    // 0 also when no row matches.
    return row ? std::int32_t((*row)[0].asInt()) : 0;
}

std::string TClientes::getSiglaUF(const std::string& UF, Transaction& tr) const
{
    // Accents removed and upper-cased before the match, so a name given in lower case or with
    // accents can still match.
    const std::string nome = texto::trim(texto::maiusculas(RemoverAcentos(UF)));
    if (nome.empty()) return {};
    Statement q(tr.attachment(), kSqlSiglaUF, &tr);
    q.bind("UF", texto::esquerda(nome, kBusca));
    auto row = q.queryOne(tr);
    return row ? (*row)[0].asString() : std::string();
}

std::string TClientes::BuscarCodigoMunicipio(const std::string& Cidade, const std::string& UF, Transaction& tr) const
{
    Statement q(tr.attachment(), kSqlMunicipio, &tr);
    q.bind("NOME", texto::esquerda(Cidade, kBusca)).bind("UF", texto::esquerda(UF, kBusca));
    auto row = q.queryOne(tr);
    return row ? (*row)["CODIGO_MU"].asString() : std::string();
}

// The column holds two letters; a state that arrives by name would not fit
// and would fail the whole order, so it is turned into its code.
std::string TClientes::ufDaColuna(const std::string& uf, Transaction& tr) const
{
    std::string u = LimparTexto(texto::maiusculas(uf));
    // Two characters or fewer are kept as cleaned; longer text is looked up and becomes empty when
    // UFS knows no such name.
    if (texto::comprimento(u) > kUF) u = getSiglaUF(u, tr);
    return u;
}

namespace {

// The document as the customer is registered and found by: filtered, and
// never cut (a cut document would name another buyer), so one longer than
// the column fails the order with a sentence instead of the engine's text.
std::string documentoCadastro(const std::string& documento)
{
    std::string doc = FiltrarDocumento(documento);
    // Throws before any insert, so no customer row is written with a document that does not fit.
    if (doc.size() > kDocumento)
        throw std::runtime_error("O documento (CPF/CNPJ) do comprador informado pelo marketplace tem " +
                                 std::to_string(doc.size()) + " dígitos; o cadastro de clientes aceita no máximo " +
                                 std::to_string(kDocumento) + ". Confira os dados do comprador no marketplace.");
    return doc;
}

}  // namespace

std::int32_t TClientes::InserirCliente(const TDadosCliente& d, Transaction& tr) const
{
    // City and state are cleaned first because the municipality lookup runs on the cleaned values.
    const std::string cidade = cidadeLimpa(d.Cidade);
    const std::string uf = ufDaColuna(d.UF, tr);
    Statement ins(tr.attachment(), kSqlInsere, &tr);
    // documentoCadastro may throw here, while binding, before anything is inserted.
    ins.bind("NOME", limpo(d.Nome, kNome))
        .bind("CNPJ", documentoCadastro(d.CpfCnpj))
        .bind("FONE", texto::esquerda(d.Fone, kFone))
        .bind("RUA", limpo(d.Rua, kRua))
        .bind("NUMERO", limpo(d.Numero, kNumero))
        .bind("COMPLEMENTO", limpo(d.Complemento, kCompl))
        .bind("BAIRRO", limpo(d.Bairro, kBairro))
        .bind("CIDADE", cidade)
        .bind("CODMUNICIPIO", BuscarCodigoMunicipio(cidade, uf, tr))
        .bind("CEP", texto::esquerda(d.Cep, kCep))
        .bind("UF", uf)
        .bind("EMAIL", texto::esquerda(d.Email, kEmail))
        .bind("DIGITADO", maiusculo(d.Digitado, kUsuario));
    ins.execute(tr);
    // RETURNING COD_CL puts the new code in the statement's current row.
    const auto codigo = std::int32_t(ins.current()[0].asInt());
    dm_->GravarLog(std::to_string(codigo), "CLIENTE", "INSERIDO - " + d.Digitado, "INSERIDO", "INSERIDO", tr);
    return codigo;
}

// Unlike InserirCliente, the address fields are only upper-cased and cut, not stripped of
// punctuation; the city alone loses its accents.
std::int32_t TClientes::GravarNovoCliente(const TDadosCliente& d, Transaction& tr, const TDadosCliente* entrega) const
{
    dm_->AddLogFile("MPErrorLog.log", "Gravar Novo Cliente");
    const std::string rua = maiusculo(d.Rua, kRua);
    const std::string numero = maiusculo(d.Numero, kNumero);
    const std::string compl_ = maiusculo(d.Complemento, kCompl);
    const std::string bairro = maiusculo(d.Bairro, kBairro);
    const std::string cidade = maiusculo(RemoverAcentos(d.Cidade), kCidade);
    const std::string uf = ufDaColuna(d.UF, tr);
    const std::string cep = texto::esquerda(d.Cep, kCep);
    // A municipality code sent by the marketplace wins; only when it is blank is one looked up.
    const std::string municipio = !texto::trim(d.CodMunicipio).empty() ? texto::trim(d.CodMunicipio)
                                                                        : BuscarCodigoMunicipio(cidade, uf, tr);
    // Stored filtered, as VerificaCliente searches it: a formatted document
    // would never be found again.
    const std::string doc = documentoCadastro(d.CpfCnpj);

    Statement ins(tr.attachment(), kSqlInsere, &tr);
    ins.bind("NOME", maiusculo(d.Nome, kNome))
        .bind("CNPJ", doc)
        .bind("FONE", texto::esquerda(d.Fone, kFone))
        .bind("RUA", rua)
        .bind("NUMERO", numero)
        .bind("COMPLEMENTO", compl_)
        .bind("BAIRRO", bairro)
        .bind("CIDADE", cidade)
        .bind("CODMUNICIPIO", municipio)
        .bind("CEP", cep)
        .bind("UF", uf)
        .bind("EMAIL", texto::esquerda(d.Email, kEmail))
        .bind("DIGITADO", maiusculo(d.Digitado, kUsuario));
    ins.execute(tr);
    const auto codigo = std::int32_t(ins.current()[0].asInt());

    // The address goes to the row just inserted, not to whichever customer
    // the document finds first; the document must still find a customer, or
    // later orders of this buyer would not.
    dm_->AddLogFile("MPErrorLog.log", "Verifica Cliente Gravado " + d.CpfCnpj);
    const std::int32_t encontrado = VerificaCliente(doc, tr);
    dm_->AddLogFile("MPErrorLog.log", "Result " + std::to_string(encontrado));
    // Throws when the generator gave no positive code or the document finds no customer, for
    // example an empty document; the inserted row is left to the caller's transaction.
    if (encontrado <= 0 || codigo <= 0) throw std::runtime_error("Ocorreu um erro ao gravar cliente.");

    Statement end(tr.attachment(), kSqlInsereEndereco, &tr);
    // With a delivery address that one becomes the type "02" row; without, the customer's own
    // address is copied there.
    if (entrega) {
        const std::string cidadeEntrega = maiusculo(RemoverAcentos(entrega->Cidade), kCidade);
        const std::string ufEntrega = ufDaColuna(entrega->UF, tr);
        end.bind("CLIENTE", codigo)
            .bind("TIPO", "02")
            .bind("RUA", maiusculo(entrega->Rua, kRua))
            .bind("BAIRRO", maiusculo(entrega->Bairro, kBairro))
            .bind("CIDADE", cidadeEntrega)
            .bind("CEP", texto::esquerda(entrega->Cep, kCep))
            .bind("UF", ufEntrega)
            .bind("NUMERO", maiusculo(entrega->Numero, kNumero))
            .bind("COMPL", maiusculo(entrega->Complemento, kCompl))
            .bind("CODMUNICIPIO", BuscarCodigoMunicipio(cidadeEntrega, ufEntrega, tr));
        end.execute(tr);
        return codigo;
    }
    end.bind("CLIENTE", codigo)
        .bind("TIPO", "02")
        .bind("RUA", rua)
        .bind("BAIRRO", bairro)
        .bind("CIDADE", cidade)
        .bind("CEP", cep)
        .bind("UF", uf)
        .bind("NUMERO", numero)
        .bind("COMPL", compl_)
        .bind("CODMUNICIPIO", municipio);
    end.execute(tr);
    return codigo;
}

// Returns false when nothing differs, otherwise updates only the changed columns; an empty new
// value leaves its column alone, except complement and municipality code, which an empty value
// clears.
bool TClientes::AtualizarCliente(std::int32_t pId, const TDadosCliente& d, Transaction& tr) const
{
    Statement le(tr.attachment(), kSqlLeCliente, &tr);
    le.bind("CODIGO", pId);
    auto atual = le.queryOne(tr);
    // An unknown code throws instead of inserting a customer.
    if (!atual) throw std::runtime_error("Cliente " + std::to_string(pId) + " não encontrado.");
    const db::Row& r = *atual;

    std::vector<std::pair<const char*, std::string>> mudancas;
    // Example: a new complement "" against a stored "APTO 2" clears it, while an empty new phone
    // keeps the stored one.
    auto comparar = [&](const char* coluna, const std::string& novo, bool vazioApaga) {
        if ((vazioApaga || !novo.empty()) && novo != r[coluna].asString()) mudancas.emplace_back(coluna, novo);
    };
    const std::string cidade = cidadeLimpa(d.Cidade);
    const std::string uf = ufDaColuna(d.UF, tr);
    comparar("NOME_CL", limpo(d.Nome, kNome), false);
    comparar("FONE_CL", texto::esquerda(d.Fone, kFone), false);
    comparar("RUA_CL", limpo(d.Rua, kRua), false);
    comparar("ENDER_NUMERO_CL", limpo(d.Numero, kNumero), false);
    comparar("ENDER_COMPL_CL", limpo(d.Complemento, kCompl), true);
    comparar("BAIRRO_CL", limpo(d.Bairro, kBairro), false);
    comparar("CIDADE_CL", cidade, false);
    comparar("UF_CL", uf, false);
    // An empty new city or state falls back to the stored one for the lookup; a lookup that finds
    // nothing clears the stored code.
    comparar("CODMUNICIPIO_CL",
             BuscarCodigoMunicipio(cidade.empty() ? r["CIDADE_CL"].asString() : cidade,
                                   uf.empty() ? r["UF_CL"].asString() : uf, tr),
             true);
    comparar("CEP_CL", texto::esquerda(d.Cep, kCep), false);
    comparar("EMAIL_CL", texto::esquerda(d.Email, kEmail), false);
    if (mudancas.empty()) return false;

    // Column names are the constants above; values travel as parameters.
    std::string sql = "UPDATE CLIENTE SET";
    // Builds the SET list from changed columns only: two changes give "UPDATE CLIENTE SET FONE_CL
    // = :FONE_CL, CEP_CL = :CEP_CL WHERE COD_CL = :CODIGO".
    for (std::size_t i = 0; i < mudancas.size(); ++i)
        sql += std::string(i ? ", " : " ") + mudancas[i].first + " = :" + mudancas[i].first;
    sql += " WHERE COD_CL = :CODIGO";
    Statement up(tr.attachment(), sql, &tr);
    for (const auto& [coluna, valor] : mudancas) up.bind(coluna, valor);
    up.bind("CODIGO", pId);
    up.execute(tr);
    return true;
}

}  // namespace nmp::orders
