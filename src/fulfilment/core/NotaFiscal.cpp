/*
 * Reads an ERP order's sale invoice with one read-only query and derives where its authorised XML
 * lies on disk. It copies that XML into the program's XmlMP folder and reads and writes whole
 * files in binary. BuscarDadosNFe does not throw: a failure is logged and turned into NumeroNF "0"
 * with Pedido "ERRO", so callers tell "no invoice" from "lookup failed" by Pedido alone.
 */
#include "fulfilment/core/NotaFiscal.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nmp::fulfilment {

namespace fs = std::filesystem;

namespace {

// The sale invoice of an ERP order, with the branch's NF-e folder and
// whether the ERP keeps one XML folder per branch.
constexpr const char* kSqlDadosNF =
    "SELECT NP.NUMPED_NP PEDIDO_KVR, (SELECT E.NUM_PEDIDO_PE FROM E_PEDIDOS E WHERE E.NUM_PEDVENDA_PE = NP.NUMPED_NP) "
    "PEDIDO_ECOMMERCE, N.DOCTO_NS NUMERO, N.SERIE_NS SERIE, N.CHAVE_NFE_NS CHAVE, N.EMISSAO_NS EMISSAO, N.FILIAL_NS "
    "FILIAL, CAST(N.VALOR_NS AS NUMERIC(15,2)) VALORNOTA, CAST(N.VRMERC_NS AS NUMERIC(15,2)) VALORPRODS,\n"
    "(SELECT FIRST 1 I.CFOP_SA FROM ITENSNS I WHERE I.FILIAL_SA = N.FILIAL_NS AND I.DOCTO_SA = N.DOCTO_NS AND "
    "I.SERIE_SA = N.SERIE_NS) CFOP,\n"
    "(SELECT F.EMISNOTA_DIR_NFE_FI FROM FILIAL F WHERE F.COD_FI = N.FILIAL_NS) DIRETORIO_XML,\n"
    "(SELECT COALESCE(P.VALOR_PA, 'N') FROM PARAM P WHERE P.GRUPO_PA = 'DANFE' AND P.PARAM_PA = "
    "'SEPARA_XML_POR_FILIAL') SEPARA_XML_POR_FILIAL\n"
    "FROM NOTASAI_PEDVEND NP\n"
    "INNER JOIN NOTASAI N ON N.DOCTO_NS = NP.NUMNOTA_NP AND N.SERIE_NS = NP.SERIENOTA_NP AND N.FILIAL_NS = "
    "NP.FILIAL_NP AND N.TPNOTA_NS = 'V'\n"
    "WHERE NP.NUMPED_NP = :PEDIDO";

// Returns the last n characters, or all of s when it is shorter. Joined with a zero prefix, it
// pads to a fixed width. Example: "000000000" + "1234" gives "000001234".
std::string ultimos(const std::string& s, std::size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }

}  // namespace

TDadosNFe BuscarDadosNFe(db::TdmPrinc& dm, db::Attachment& att, const std::string& pedidoERP)
{
    // NumeroNF starts as "0", so an order with no sale invoice returns "0" with an empty Pedido,
    // unlike the error case.
    TDadosNFe d;
    d.NumeroNF = "0";
    try {
        db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
        db::Statement q(att, kSqlDadosNF, &tr);
        q.bind("PEDIDO", pedidoERP);
        auto r = q.queryOne(tr);
        if (!r) return d;
        const db::Row& l = *r;
        d.Pedido = l["PEDIDO_ECOMMERCE"].asString();
        // Example: series "1" becomes "001", and a number longer than nine digits keeps only its
        // last nine.
        d.NumeroNF = ultimos("000000000" + l["NUMERO"].asString(), 9);
        d.SerieNF = ultimos("000" + l["SERIE"].asString(), 3);
        d.ChaveNF = l["CHAVE"].asString();
        if (!l["EMISSAO"].isNull()) d.EmissaoNF = l["EMISSAO"].asTimestamp();
        d.TotalNF = l["VALORNOTA"].asDouble();
        d.TotalProdNF = l["VALORPRODS"].asDouble();
        d.CFOPNF = l["CFOP"].asString();
        d.DirEnvXml = l["DIRETORIO_XML"].asString();
        // A missing PARAM row reads as the ERP's default.
        d.SeparaXmlPorFilial = l["SEPARA_XML_POR_FILIAL"].isNull() ? "N" : l["SEPARA_XML_POR_FILIAL"].asString();
        d.Filial = std::int32_t(l["FILIAL"].asInt());
    } catch (const std::exception& e) {
        dm.AddLogFile("MPErrorLog.log", "Erro ao buscar dados da NF. Pedido: " + pedidoERP);
        dm.AddLogFile("MPErrorLog.log", std::string("Erro: ") + e.what());
        // The partly filled result is discarded, so no field read before the failure remains
        // beside the error marker.
        d = TDadosNFe{};
        d.NumeroNF = "0";
        d.Pedido = kPedidoErro;
    }
    return d;
}

fs::path CaminhoXmlNFe(const TDadosNFe& nfe)
{
    fs::path p = fs::path(nfe.DirEnvXml) / "xml_nfe_prot";
    // Only "S" exactly turns on the per-branch folder.
    if (nfe.SeparaXmlPorFilial == "S") p /= "Filial_" + std::to_string(nfe.Filial);
    // Characters 3 to 6 of the key are the year and month of issue; a key
    // too short for them gives what it has.
    const std::string anoMes = nfe.ChaveNF.size() > 2 ? nfe.ChaveNF.substr(2, 4) : std::string();
    // Example: a key whose characters 3 to 6 are "2409" gives the folder "202409", and an empty
    // key gives "20".
    p /= "20" + anoMes;
    p /= nfe.ChaveNF + "-NFe-protocolo.xml";
    return p;
}

fs::path CopiarXmlMP(const fs::path& pastaPrograma, const fs::path& xml)
{
    const fs::path pasta = pastaPrograma / "XmlMP";
    fs::create_directories(pasta);
    const fs::path copia = pasta / xml.filename();
    // An existing copy is not overwritten, even when the source has changed since.
    if (!fs::exists(copia)) fs::copy_file(xml, copia);
    return copia;
}

std::string LerArquivo(const fs::path& arquivo)
{
    std::ifstream in(arquivo, std::ios::binary);
    // Reading is binary, so the bytes come back unchanged.
    if (!in) throw std::runtime_error("Não foi possível ler o arquivo \"" + arquivo.string() + "\".");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void GravarArquivo(const fs::path& arquivo, const std::string& dados)
{
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    out.write(dados.data(), std::streamsize(dados.size()));
    out.close();
    // Checked after close, so a failed open, write or flush all surface as the same error.
    if (!out) throw std::runtime_error("Não foi possível gravar o arquivo \"" + arquivo.string() + "\".");
}

}  // namespace nmp::fulfilment
