#pragma once
// What the order downloads through the maker's gateway (Shopee, Shein,
// TikTok Shop) share: staging a listed order, the token of each page, the
// dates as the gateway takes them, and the bounds on repeating a page or a
// window. Mercado Livre reads the same mark rules.

#include "engine/Integracao.h"
#include "orders/core/Download.h"
#include "orders/core/GravacaoPedidos.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nmp::marketplaces {

db::Timestamp agoraUtc();
/// "yyyy-MM-dd HH:mm:ss".
std::string textoData(const db::Timestamp& t);
/// A text the staged row keeps null when it is empty.
std::optional<std::string> naoVazio(std::string s);
/// Runs the shared order pipeline over the listed orders with a
/// marketplace's reader; 'marketplace' is its word in the sales order and the
/// audit entries, 'funcaoEstoque' the stock log function of the unified-stock
/// re-send (empty: none).
engine::TResultadoGravacao gravarComLeitor(engine::TIntegracao& motor, orders::ILeitorPedidos& leitor,
                                           const std::vector<std::string>& numeros, const std::string& marketplace,
                                           const std::string& funcaoEstoque);
/// The order numbers of the staged rows, joined with "," (the list the
/// writers of the gateway's marketplaces take).
std::string listaPedidos(const db::MemDataSet& linhas);
/// The numbers of such a list, empty ones left out.
std::vector<std::string> numerosDaLista(const std::string& lista);
/// The stored text of an order (CONTEUDO_ORIG_PE): JSON with its escape
/// sequences taken out, as the ERP's screens show it.
std::string semEscapes(const std::string& json);
/// A Unix-seconds date of a reply; nullopt when absent or zero.
std::optional<db::Timestamp> dataUnix(const Json& v);
/// An ISO 8601 date-time with its offset ("+08:00" or "+0800", "Z") as local
/// time; nullopt when it is no such text.
std::optional<db::Timestamp> dataComFuso(const std::string& texto);
/// The token of the next page of a download; when there is none (logged),
/// orders::TFalhaPagina of kind SemToken, which ends the run.
std::string tokenDaPagina(engine::TIntegracao& e, const std::function<std::string()>& obter, const char* nome);

}  // namespace nmp::marketplaces
