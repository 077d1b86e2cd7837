#pragma once
// The ERP side of the labels the marketplaces hand out as documents: the
// status of a row that already holds its label, and a downloaded label
// stored as the profile's label type asks (as it came, or a PDF turned into
// a thermal label with the invoice's items).
//
// Lifetime: free functions over the caller's rows (TPedidosPosVenda).

#include "fulfilment/core/PosVenda.h"

#include <cstdint>
#include <string>

namespace nmp::fulfilment {

inline const std::string kEtiquetaPdfItens = "PDF_ITENS";

/// Whether the row holds a label.
bool EtiquetaGuardada(const TPedidosPosVenda& p, int row);
/// The row's label status; "NEW" when it has none.
std::string StatusEtiqueta(const TPedidosPosVenda& p, int row);
/// A row that holds a label while its status says "NEW" only needs its
/// status: it becomes "READY" (logged) without any request. True when the
/// row was corrected, and the walk moves on.
bool CorrigirStatusEtiqueta(TPedidosPosVenda& p, int row);

/// Stores a downloaded label: for the profile type "PDF_ITENS" the PDF is
/// saved as 'nome' + ".pdf" in "EtiqMP" and converted with the invoice's
/// items ("ZPLI", or "ZPL" past five item lines); any other type stores the
/// document as it came, with 'tipo'. A failed conversion raises and leaves
/// the stored label as it was.
struct TEtiquetaBaixada {
    std::string conteudo;
    std::string tipoPerfil;  // the profile's label type
    std::string tipo;        // ETIQ_TIPO_PE of a label stored as it came
    std::string nome;        // the label's base name N
    std::int32_t perfil = 0;
    int segundosConversor = 60;
};
void GravarEtiquetaBaixada(TPedidosPosVenda& p, int row, const TEtiquetaBaixada& e);

}  // namespace nmp::fulfilment
