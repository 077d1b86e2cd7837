#pragma once
// A PDF shipping label turned into a thermal-printer (ZPL) label followed by
// the invoice's item list, by the converter program built with the system
// (norvikmp-pdf2zpl). The converter takes one argument, its settings as JSON
// in Base64, reads N + ".pdf" and writes N + ".zpl" in the labels folder.
//
// Lifetime: free functions; the converter runs as a separate process that
// the caller waits for, never longer than the time it is given.

#include "fulfilment/core/PosVenda.h"
#include "platform/Json.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nmp::fulfilment {

/// One line of the invoice's item list.
struct TItemEtiqueta {
    double Quantidade = 0;
    std::string Sku, Descricao;
};

/// At most this many item lines are printed under the label.
constexpr std::size_t kMaxItensEtiqueta = 5;

/// The invoice items of a staged row (by the invoice key stored in it),
/// summed per SKU and description.
std::vector<TItemEtiqueta> ItensEtiqueta(db::Attachment& att, std::int64_t idPedido, std::int32_t perfil);

/// The converter's settings for the label N: the files, the ZPL rendering
/// and the item list (columns and lines only when there are at most five).
Json ConfiguracaoConversor(const std::string& nome, const std::vector<TItemEtiqueta>& itens);

struct TEtiquetaConvertida {
    std::string Zpl;
    std::string Tipo;  // "ZPLI" with the item list printed, "ZPL" without it
};

/// Converts N + ".pdf" of 'pasta' with the items of the row. Throws
/// std::runtime_error when the converter is missing, fails, takes longer
/// than 'segundos' or leaves no N + ".zpl".
TEtiquetaConvertida ConverterComItens(const std::filesystem::path& pasta, const std::string& nome,
                                      const std::vector<TItemEtiqueta>& itens, int segundos);

/// The converter program: beside the running program, else on the PATH.
std::string ProgramaConversor();

}  // namespace nmp::fulfilment
