/*
 * Writes imported orders into the ERP's order tables through six statements that are prepared
 * together in a Comandos object and kept in cmd_. comandos() creates that object on first use and
 * creates it again whenever a transaction on another attachment arrives. Each public routine
 * fetches its statement, binds named parameters from the caller's row struct and executes it in
 * the caller's transaction. An order's number comes from NovoNumeroECommerce and its line numbers
 * from NumeroItem, so both are fetched before IncluirPedVenda and IncluirItem are called.
 */
#include "orders/core/PedVenda.h"

#include "platform/Texto.h"

namespace nmp::orders {

namespace {

// gen_id moves the generator forward outside transaction control, so a number drawn for an order
// whose transaction is rolled back is not handed out again.
constexpr const char* kSqlNovoNumero = "select gen_id(id_pedvenda_ecommerce, 1) idpedido from config";
constexpr const char* kSqlComissao = "SELECT TXCFAT_RE, TXCREC_RE FROM REPRESENTANTE R WHERE R.cod_re = :REPRES";
// DTDIGIT_PV takes CURRENT_TIMESTAMP and DESCTO_PV, BLOQUEIO_PV, ORIGEM_REG_PV and IND_PRES_PV are
// fixed literals, so TPedVenda has no fields for them.
constexpr const char* kSqlPedVenda =
    "INSERT INTO PEDVENDA (NUM_PV, CODCLI_PV, EMISSAO_PV, DTDIGIT_PV, REPRES_PV, DESCTO_PV, VRDESCTO_PV, TPFRETE_PV,\n"
    "  BLOQUEIO_PV, VRFRETE_PV, USUARIO_INC_PV, ORIGEM_REG_PV, TABELA_PRECOS_PV, IND_PRES_PV, COMISSFAT_PV,\n"
    "  COMISSREC_PV, NUMPEDCLI_PV, PRAZOPAGTO_PV, TRANSP_PV, FILIAL_PV, ID_PERFIL_INTEGRACAO_PV,\n"
    "  DESCTO_PRUNITARIO_PV, ID_E_PEDIDO_PV)\n"
    "VALUES (:NUM_PV, :CODCLI, :EMISSAO, CURRENT_TIMESTAMP, :REPRES, 0, :VRDESCTO, :TPFRETE,\n"
    "  'O', :VRFRETE, :USUARIO, 'O', :TABELA_PRECOS, '2', :COMISSFAT,\n"
    "  :COMISSREC, :NUMPEDCLI, :PRAZOPAGTO, :TRANSP, :FILIAL, :PERFIL,\n"
    "  :DESCTO_PRUNITARIO, :ID_E_PEDIDO)";
// :PROD fills both PROD_IT and PRODCLI_IT, and VRDESCTO_IT and MULTGRADE_IT are fixed at 0 and 1.
constexpr const char* kSqlItem =
    "INSERT INTO ITENSPV (PEDIDO_IT, ITEM_IT, PROD_IT, PRODCLI_IT, PADRON_IT, MARCA_IT, TAMA_IT, DTENTREGA_IT,\n"
    "  SIT_IT, PRECO_IT, PRECO_BRUTO_IT, PRLIQ_IT, VRDESCTO_IT, MULTGRADE_IT)\n"
    "VALUES (:PEDIDO, :ITEM, :PROD, :PROD, :PADRON, :MARCA, :TAMA, :DTENTREGA,\n"
    "  :SIT, :PRECO, :PRECO_BRUTO, :PRLIQ, 0, 1)";
// ORDEM_IT is always 0, which fits the single grid row that IncluirItem writes for each line.
constexpr const char* kSqlGrade =
    "INSERT INTO ITENSPVGRADE (PEDIDO_IT, ITEM_IT, TAM_IT, QTPED_IT, ORDEM_IT, CODESTOQUE_IT)\n"
    "VALUES (:PEDIDO, :ITEM, :TAM, :QTPED, 0, :CODESTOQUE)";
constexpr const char* kSqlVinculo =
    "INSERT INTO E_PEDIDOS_ITENS_ITENSPV(ID_II, ID_E_PEDIDOS_ITENS_II, PEDIDO_II, ITEM_II)\n"
    "VALUES (gen_id(id_e_pedidos_itens_itenspv,1), :ID_E_PED_ITENS, :NUM_PEDVENDA, :ITEM_PEDVENDA)";

}  // namespace

// att records the attachment these statements were prepared on, and comandos() compares it with
// each new transaction's attachment.
struct TPedVendaERP::Comandos {
    db::Attachment* att;
    db::Statement novoNumero, comissao, pedVenda, item, grade, vinculo;
    explicit Comandos(db::Transaction& tr)
        : att(&tr.attachment()),
          novoNumero(*att, kSqlNovoNumero, &tr),
          comissao(*att, kSqlComissao, &tr),
          pedVenda(*att, kSqlPedVenda, &tr),
          item(*att, kSqlItem, &tr),
          grade(*att, kSqlGrade, &tr),
          vinculo(*att, kSqlVinculo, &tr)
    {
    }
};

TPedVendaERP::TPedVendaERP() = default;
TPedVendaERP::~TPedVendaERP() = default;

TPedVendaERP::Comandos& TPedVendaERP::comandos(db::Transaction& tr)
{
    // A transaction on the same attachment reuses all six statements. A transaction on another
    // attachment replaces cmd_, which destroys the old statements and prepares all six again.
    if (!cmd_ || cmd_->att != &tr.attachment()) cmd_ = std::make_unique<Comandos>(tr);
    return *cmd_;
}

// texto::zeros pads to three digits: n = 1 gives "001" and n = 12 gives "012".
std::string TPedVendaERP::NumeroItem(int n) { return texto::zeros(n, 3); }

std::string TPedVendaERP::NovoNumeroECommerce(db::Transaction& tr)
{
    auto row = comandos(tr).novoNumero.queryOne(tr);
    // If the query returns no row the number is built from 0, giving "EC000000". A generator value
    // of 42 gives "EC000042".
    return "EC" + texto::zeros(row ? (*row)[0].asInt() : 0, 6);
}

std::optional<std::pair<db::Decimal, db::Decimal>> TPedVendaERP::ComissaoRepresentante(db::Transaction& tr,
                                                                                        std::int32_t repres)
{
    auto& q = comandos(tr).comissao;
    q.bind("REPRES", repres);
    auto row = q.queryOne(tr);
    // nullopt means the representative does not exist. An existing representative whose rates are
    // NULL gets a pair of default Decimals instead.
    if (!row) return std::nullopt;
    auto dec = [](const db::Value& v) { return v.isNull() ? db::Decimal{} : v.asDecimal(); };
    return std::make_pair(dec((*row)["TXCFAT_RE"]), dec((*row)["TXCREC_RE"]));
}

void TPedVendaERP::IncluirPedVenda(db::Transaction& tr, const TPedVenda& pv)
{
    auto& q = comandos(tr).pedVenda;
    // An unset commission binds NULL. A set one is rounded to four places, while the discount and
    // freight are rounded to two.
    auto opcional = [](const std::optional<db::Decimal>& d) { return d ? db::Value(d->rounded(4)) : db::Value(); };
    q.bind("NUM_PV", pv.NUM_PV)
        .bind("CODCLI", pv.CODCLI_PV)
        .bind("EMISSAO", pv.EMISSAO_PV ? db::Value(*pv.EMISSAO_PV) : db::Value())
        .bind("REPRES", pv.REPRES_PV)
        .bind("VRDESCTO", pv.VRDESCTO_PV.rounded(2))
        .bind("TPFRETE", pv.TPFRETE_PV)
        .bind("VRFRETE", pv.VRFRETE_PV.rounded(2))
        .bind("USUARIO", pv.USUARIO_INC_PV)
        .bind("TABELA_PRECOS", pv.TABELA_PRECOS_PV)
        .bind("COMISSFAT", opcional(pv.COMISSFAT_PV))
        .bind("COMISSREC", opcional(pv.COMISSREC_PV))
        .bind("NUMPEDCLI", pv.NUMPEDCLI_PV)
        .bind("PRAZOPAGTO", pv.PRAZOPAGTO_PV)
        .bind("TRANSP", pv.TRANSP_PV)
        .bind("FILIAL", pv.FILIAL_PV)
        .bind("PERFIL", pv.ID_PERFIL_INTEGRACAO_PV)
        .bind("DESCTO_PRUNITARIO", pv.DESCTO_PRUNITARIO_PV)
        .bind("ID_E_PEDIDO", pv.ID_E_PEDIDO_PV);
    q.execute(tr);
}

void TPedVendaERP::IncluirItem(db::Transaction& tr, const TItemPedVenda& it)
{
    auto& c = comandos(tr);
    c.item.bind("PEDIDO", it.PEDIDO_IT)
        .bind("ITEM", it.ITEM_IT)
        .bind("PROD", it.PROD_IT)
        .bind("PADRON", it.PADRON_IT)
        .bind("MARCA", it.MARCA_IT)
        .bind("TAMA", it.TAMA_IT)
        .bind("DTENTREGA", it.DTENTREGA_IT ? db::Value(*it.DTENTREGA_IT) : db::Value())
        .bind("SIT", it.SIT_IT)
        .bind("PRECO", it.PRECO_IT.rounded(4))
        .bind("PRECO_BRUTO", it.PRECO_BRUTO_IT.value_or(it.PRECO_IT).rounded(4))
        .bind("PRLIQ", it.PRLIQ_IT.rounded(4));
    // The line is inserted before its grid row, and both rows carry the same PEDIDO and ITEM
    // values.
    c.item.execute(tr);
    c.grade.bind("PEDIDO", it.PEDIDO_IT)
        .bind("ITEM", it.ITEM_IT)
        .bind("TAM", it.TAM_IT)
        .bind("QTPED", it.QTPED_IT.rounded(4))
        .bind("CODESTOQUE", it.CODESTOQUE_IT ? db::Value(*it.CODESTOQUE_IT) : db::Value());
    c.grade.execute(tr);
}

void TPedVendaERP::VincularItemEPedido(db::Transaction& tr, std::int64_t idEPedidoItem, const std::string& pedido,
                                       const std::string& item)
{
    auto& q = comandos(tr).vinculo;
    // pedido and item are the NUM_PV and ITEM_IT written for the line, and ID_II is drawn from a
    // generator inside the statement.
    q.bind("ID_E_PED_ITENS", idEPedidoItem).bind("NUM_PEDVENDA", pedido).bind("ITEM_PEDVENDA", item);
    q.execute(tr);
}

}  // namespace nmp::orders
