#pragma once
// What the order and shipping stand-ins of every marketplace read the same
// way: a value of a stored record as text, a request body as an object, the
// caller's record of an order, the key of an invoice's XML.

#include "Sandbox.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nmp::sandbox::envio {

inline std::string texto(const Json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

inline std::string campo(const Json& o, const char* chave)
{
    return o.is_object() && o.contains(chave) ? texto(o[chave]) : "";
}

inline Json corpoJson(Exchange& ex)
{
    Json corpo = Json::parse(ex.req.body, nullptr, false);
    return corpo.is_object() ? corpo : Json::object();
}

/// The element of a collection whose 'chave' holds 'valor' and that the
/// caller may see (its own, or one kept for every client); null when none.
inline Json* doCliente(Exchange& ex, const char* colecao, const char* chave, const std::string& valor)
{
    for (Json& item : ex.sb.state().collection(colecao)) {
        if (!item.is_object() || campo(item, chave) != valor) continue;
        if (item.contains("client_id") && texto(item["client_id"]) != ex.client->id) continue;
        return &item;
    }
    return nullptr;
}

inline std::string chaveDoXml(const std::string& xml)
{
    auto i = xml.find("<chNFe>");
    if (i == std::string::npos) return {};
    auto f = xml.find("</chNFe>", i);
    return f == std::string::npos ? std::string() : xml.substr(i + 7, f - i - 7);
}

/// A PDF file of the given objects, numbered from 1 in order (the first is
/// the catalog), with its cross-reference table.
inline std::string montarPdf(const std::vector<std::string>& objetos)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> posicoes;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        posicoes.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t p : posicoes) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", p);
        pdf += buf;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace nmp::sandbox::envio
