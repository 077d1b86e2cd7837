/*
 * Helpers shared by the gateway order downloads: they convert the gateway's date forms to and from
 * the ERP timestamp, join and split the comma list of staged order numbers, and strip escapes from
 * stored JSON text. gravarComLeitor builds the order write over the engine's connection and order
 * tables, runs it with a marketplace's reader, and then pairs the products to resync with the
 * stock log function. tokenDaPagina turns any failure to get a page token into a logged
 * TFalhaPagina that ends the run.
 */
#include "marketplaces/gateway/PedidosGateway.h"

#include "orders/core/Pedidos.h"
#include "platform/Texto.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <cstdio>

namespace nmp::marketplaces {

db::Timestamp agoraUtc()
{
    // The current UTC time is formatted and then parsed back, so it keeps whole seconds and drops
    // any fraction.
    return db::Timestamp::parse(
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
}

std::string textoData(const db::Timestamp& t)
{
    char buf[32];
    // The 32-byte buffer holds the 19 characters of this format plus the terminator; snprintf
    // truncates instead of overflowing.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.time.hour,
                  t.time.minute, t.time.second);
    return buf;
}

std::optional<std::string> naoVazio(std::string s)
{
    if (s.empty()) return std::nullopt;
    return s;
}

engine::TResultadoGravacao gravarComLeitor(engine::TIntegracao& motor, orders::ILeitorPedidos& leitor,
                                           const std::vector<std::string>& numeros, const std::string& marketplace,
                                           const std::string& funcaoEstoque)
{
    orders::TGravacaoPedidos gravacao(motor.dm(), motor.Pedidos(), motor.DestinoPedidos(marketplace));
    gravacao.Executar(leitor, numeros);
    // An empty funcaoEstoque returns a default result: the orders are written, but no stock
    // re-send is asked for.
    if (funcaoEstoque.empty()) return {};
    return {gravacao.ProdutosSincronizar(), funcaoEstoque};
}

std::string listaPedidos(const db::MemDataSet& linhas)
{
    std::string lista;
    for (int i = 0; i < linhas.rowCount(); ++i)
        lista += (lista.empty() ? "" : ",") + linhas.value(i, "NUM_PEDIDO_PE").asString();
    return lista;
}

std::vector<std::string> numerosDaLista(const std::string& lista)
{
    std::vector<std::string> numeros = texto::separar(lista, ',');
    // Empty pieces, such as those a doubled or trailing comma leaves, are removed.
    std::erase(numeros, std::string());
    return numeros;
}

std::string semEscapes(const std::string& json)
{
    std::string r;
    r.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\') {
            r += json[i];
            continue;
        }
        // At the end of the text c is '\0', so a trailing backslash falls to the else branch and
        // becomes a space.
        const char c = i + 1 < json.size() ? json[i + 1] : '\0';
        if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't' || c == 'u')
            ++i;
        else
            r += ' ';
    }
    return r;
}

std::optional<db::Timestamp> dataUnix(const Json& v)
{
    if (v.is_null()) return std::nullopt;
    const db::Decimal d = numeroJson(v);
    // Zero is treated like null, so a Unix epoch of 0 never comes back as a date.
    if (d.isZero()) return std::nullopt;
    // The value is rounded to whole seconds before the conversion.
    return db::Timestamp::fromUnix(std::int64_t(d.rounded(0).mantissa()));
}

std::optional<db::Timestamp> dataComFuso(const std::string& texto)
{
    QString s = QString::fromStdString(texto::trim(texto));
    // "+0800": Qt reads the offset only with its colon.
    static const QRegularExpression semDoisPontos(QStringLiteral("([+-]\\d\\d)(\\d\\d)$"));
    // Only text longer than "yyyy-MM-ddTHH:mm:ss" (19 characters) can carry an offset. For
    // example, "2024-01-01T12:00:00+0800" becomes "...+08:00".
    if (s.size() > 19) s.replace(semDoisPontos, QStringLiteral("\\1:\\2"));
    const QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
    // Text with no offset and no "Z" parses as local time and is rejected, so only zoned times are
    // converted.
    if (!d.isValid() || d.timeSpec() == Qt::LocalTime) return std::nullopt;
    // The time is shifted to this machine's local zone and reformatted, which drops milliseconds.
    return db::Timestamp::parse(d.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
}

std::string tokenDaPagina(engine::TIntegracao& e, const std::function<std::string()>& obter, const char* nome)
{
    std::string token;
    try {
        // An exception from obter is logged and then handled like an empty token.
        token = obter();
    } catch (const std::exception& x) {
        e.AddLogFile(std::string(nome) + ": " + x.what());
    }
    if (token.empty()) {
        e.AddLogFile(std::string("Erro ao ") + nome);
        // Both an empty token and a failed call end here with the same SemToken failure.
        throw orders::TFalhaPagina(orders::TFalhaPagina::TTipo::SemToken, "não foi possível obter o token.");
    }
    return token;
}

}  // namespace nmp::marketplaces
