#include "catalogue/core/CodigoProduto.h"

#include "platform/Texto.h"

#include <stdexcept>

namespace nmp::catalogue {

namespace {

// The column's length as the database declares it, so that a company whose
// ERP widened the code is not refused by a number written here.
std::size_t tamanhoCodigoProduto(db::Attachment& att, db::Transaction& tr)
{
    db::Statement st(att,
                     "SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF\n"
                     "INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\n"
                     "WHERE RF.RDB$RELATION_NAME = 'PRODUTO' AND RF.RDB$FIELD_NAME = 'COD_PR'",
                     &tr);
    for (const db::Row& r : st.query(tr))
        if (!r[0].isNull()) return std::size_t(r[0].asInt());
    return 0;
}

}  // namespace

void ValidarCodigoProduto(db::Attachment& att, db::Transaction& tr, const std::string& codigo)
{
    const std::size_t maximo = tamanhoCodigoProduto(att, tr);
    // Characters, not bytes: the column counts characters.
    if (maximo > 0 && texto::comprimento(codigo) > maximo)
        throw std::runtime_error("O código de produto \"" + codigo + "\" é longo demais: o código tem no máximo " +
                                 std::to_string(maximo) + " caracteres.");
    db::Statement st(att, "SELECT 1 FROM PRODUTO WHERE COD_PR = :COD", &tr);
    st.bind("COD", codigo);
    if (st.query(tr).empty()) throw std::runtime_error("Produto \"" + codigo + "\" não encontrado.");
}

}  // namespace nmp::catalogue
