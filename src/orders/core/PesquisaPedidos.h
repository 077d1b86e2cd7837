#pragma once
// The orders screen's search: the selection of an operation (the profile's
// staged orders, TdmPedidos::SQLPedidos) narrowed by the filters in use.
// Every value the operator typed or picked travels as a bound parameter;
// only the program's own texts become SQL.

#include "database/Firebird.h"
#include "platform/Values.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nmp::orders {

/// The filters of the orders screen as the operator left them. Texts are
/// trimmed by the caller; a list on its first entry is "not in use".
struct TFiltrosPedidos {
    std::string pedido;      // "Pedido"
    std::string pedidoKVR;   // "Ped. KVR"
    std::string numNFe;      // "Num. NFe"
    std::optional<db::Date> de, ate;
    std::string nfeEnviada = "Todos";      // "Todos", "Sim", "Não"
    std::string statusEtiqueta = "Todos";  // a text of OpcoesStatusEtiqueta()
    std::string statusEcom;                // a status code; empty: every status
    std::string situacaoKVR = "*";         // a value of OpcoesSituacaoKVR()
    std::string statusLogistica = "*";
    std::string tipoEtiqueta = "*";
};

/// Whether no filter is in use (an unrestricted search, refused with
/// "Filtrar Pedidos").
bool SemFiltro(const TFiltrosPedidos& f);

struct TConsultaPedidos {
    std::string sql;
    std::vector<std::pair<std::string, db::Value>> parametros;
    /// Prepares the statement on 'att' within 'tr' with every parameter bound.
    db::Statement preparar(db::Attachment& att, db::Transaction& tr) const;
};

/// The operation's selection lines followed by one line per filter in use,
/// in the screen's order.
TConsultaPedidos MontarPesquisa(const std::vector<std::string>& selecao, const TFiltrosPedidos& f);

}  // namespace nmp::orders
