#include "support/PlanoConsultas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace nmp::test {

std::vector<std::string> FalhasDePlano(db::Attachment& att, const std::set<std::string>& comandos,
                                       const std::set<std::string>& crescem)
{
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    // The indexes of the growing tables: their table, their segment count
    // and whether they start with the profile (every order of a seller
    // shares its value, so a look-up led by it alone reads them all).
    struct TIndice {
        std::string tabela;
        int segmentos = 0;
        bool peloPerfil = false;
    };
    std::map<std::string, TIndice> indices;
    for (const db::Row& r : db::Statement(att,
                                          "select trim(I.RDB$INDEX_NAME), trim(I.RDB$RELATION_NAME), "
                                          "trim(S.RDB$FIELD_NAME), S.RDB$FIELD_POSITION from RDB$INDICES I "
                                          "join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = I.RDB$INDEX_NAME",
                                          &tr)
                                .query(tr)) {
        if (!crescem.count(r[1].asString())) continue;
        TIndice& i = indices[r[0].asString()];
        i.tabela = r[1].asString();
        ++i.segmentos;
        if (r[3].asInt() == 0) i.peloPerfil = r[2].asString().rfind("ID_PERFIL_INTEGRACAO", 0) == 0;
    }
    auto nomeEntreAspas = [](const std::string& l, const std::string& antes) {
        const auto a = l.find(antes + " \"");
        if (a == std::string::npos) return std::string();
        const auto b = a + antes.size() + 2;
        return l.substr(b, l.find('"', b) - b);
    };
    std::vector<std::string> falhas;
    for (const std::string& sql : comandos) {
        const std::string plano = db::Statement(att, sql, &tr).plano();
        std::istringstream linhas(plano);
        for (std::string l; std::getline(linhas, l);) {
            std::string falta;
            if (const std::string t = nomeEntreAspas(l, "Table");
                !t.empty() && l.find("Full Scan") != std::string::npos && crescem.count(t))
                falta = t + " lida inteira";
            const std::string nome = nomeEntreAspas(l, "Index");
            const auto i = indices.find(nome);
            if (i != indices.end()) {
                // An ordered walk of a whole index reads every row of its table
                // until the first match, and all of them when there is none.
                if (l.find("Full Scan") != std::string::npos) falta = i->second.tabela + " percorrida por " + nome;
                int casados = 0;
                if (l.find("(full match)") != std::string::npos) casados = i->second.segmentos;
                for (const char* marca : {"partial match: ", "lower bound: ", "upper bound: "})
                    if (const auto m = l.find(marca); m != std::string::npos)
                        casados = std::max(casados, std::atoi(l.c_str() + m + std::strlen(marca)));
                if (i->second.peloPerfil && casados == 1)
                    falta = i->second.tabela + " buscada só pelo perfil em " + nome;
            }
            if (!falta.empty()) falhas.push_back(falta + ":\n" + sql + "\n" + plano);
        }
    }
    return falhas;
}

}  // namespace nmp::test
