#pragma once
// What the order downloads through the maker's gateway (Shopee, Shein,
// TikTok Shop) share: staging a listed order, the token of each page, the
// dates as the gateway takes them, and the bounds on repeating a page or a
// window. Mercado Livre reads the same mark rules.

#include "engine/Integracao.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nmp::marketplaces {

db::Timestamp agoraUtc();
/// "yyyy-MM-dd HH:mm:ss".
std::string textoData(const db::Timestamp& t);
/// The ERP's screens write the empty date as null, older rows as day zero.
bool marcaVazia(const engine::TDataHora& m);
/// The warning of a profile without an order mark ("na Shopee", "no Tiktok"...).
std::string mensagemMarcaVazia(const char* marketplace);
/// A text the staged row keeps null when it is empty.
std::optional<std::string> naoVazio(std::string s);
/// Whether an order number fits the staged row (E_PEDIDOS.NUM_PEDIDO_PE).
/// One that does not is reported (log and the order's outcome) and left
/// out, so that one bad element never blocks the profile's downloads.
bool numeroAceito(engine::TIntegracao& e, const std::string& numero);
/// Lists the orders of a page the gateway reported and stages, in one
/// transaction, those the profile does not have yet; a number that does not
/// fit is reported and skipped.
void incluirPedidosGateway(engine::TIntegracao& e, const std::vector<std::string>& numeros);
/// A token for the next page; empty (and logged) when there is none.
std::string tokenDaPagina(engine::TIntegracao& e, const std::function<std::string()>& obter, const char* nome);

}  // namespace nmp::marketplaces
