#pragma once
// The ERP side of an order's invoice (NF-e): loading it from the ERP's
// invoice tables, finding its authorised XML file on disk, and the copy the
// Mercado Livre upload sends.
//
// Lifetime: free functions over the caller's data module and attachment;
// nothing is kept between calls.

#include "database/DPrinc.h"
#include "platform/Values.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nmp::fulfilment {

/// The invoice of one ERP order. NumeroNF "0" means no invoice; Pedido
/// "ERRO" with it means the lookup failed (try again), not that there is none.
struct TDadosNFe {
    std::string Pedido, NumeroNF, SerieNF, ChaveNF;
    std::optional<db::Timestamp> EmissaoNF;
    double TotalNF = 0;
    double TotalProdNF = 0;
    std::string CFOPNF;
    std::string DirEnvXml;
    std::string SeparaXmlPorFilial;
    std::int32_t Filial = 0;
};

inline const std::string kPedidoErro = "ERRO";

/// The invoice of an ERP order ("EC" + number) as the ERP issued it (sale
/// invoices only). A failure is written to MPErrorLog.log and gives
/// NumeroNF "0" with Pedido "ERRO".
TDadosNFe BuscarDadosNFe(db::TdmPrinc& dm, db::Attachment& att, const std::string& pedidoERP);

/// Where the ERP keeps the authorised XML of an invoice: the branch's NF-e
/// folder, "xml_nfe_prot", "Filial_<branch>" when the ERP separates its
/// files by branch, the year and month of issue taken from the key
/// ("20" + characters 3 to 6), then key + "-NFe-protocolo.xml".
std::filesystem::path CaminhoXmlNFe(const TDadosNFe& nfe);

/// The copy of an invoice file in "XmlMP" under 'pastaPrograma' (folder
/// created when missing; an existing copy is kept as it is). Returns the
/// copy's path.
std::filesystem::path CopiarXmlMP(const std::filesystem::path& pastaPrograma, const std::filesystem::path& xml);

/// The whole content of a file; throws std::runtime_error naming it.
std::string LerArquivo(const std::filesystem::path& arquivo);
/// Writes 'dados' to a file, replacing it; throws std::runtime_error naming it.
void GravarArquivo(const std::filesystem::path& arquivo, const std::string& dados);

}  // namespace nmp::fulfilment
