#pragma once
// The ERP's sales orders as the order import writes them: the order
// (PEDVENDA), its lines (ITENSPV), the quantity of each line per size
// (ITENSPVGRADE) and the link of a staged marketplace item to the line it
// became (E_PEDIDOS_ITENS_ITENSPV).
//
// Transactions: every routine runs in the transaction it is given and never
// commits; an order, its lines, its customer and its stock leave together.
//
// Lifetime: a TPedVendaERP keeps its statements prepared on the attachment
// of the first transaction it is given, so that a run writing many orders
// prepares each statement once. Use one object per attachment and thread;
// it must not outlive the attachment.

#include "database/Firebird.h"
#include "platform/Values.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace nmp::orders {

/// A PEDVENDA row; the columns not listed keep their defaults, DTDIGIT_PV
/// is the database's clock.
struct TPedVenda {
    std::string NUM_PV;
    std::int32_t CODCLI_PV = 0;
    std::optional<db::Timestamp> EMISSAO_PV;
    std::int32_t REPRES_PV = 0;
    db::Decimal VRDESCTO_PV;
    std::int32_t TPFRETE_PV = 1;
    db::Decimal VRFRETE_PV;
    std::string USUARIO_INC_PV;
    std::int32_t TABELA_PRECOS_PV = 0;
    std::optional<db::Decimal> COMISSFAT_PV, COMISSREC_PV;
    std::string NUMPEDCLI_PV;
    std::int32_t PRAZOPAGTO_PV = 0;
    std::int32_t TRANSP_PV = 0;
    std::int32_t FILIAL_PV = 0;
    std::int32_t ID_PERFIL_INTEGRACAO_PV = 0;
    std::string DESCTO_PRUNITARIO_PV = "N";
    std::int64_t ID_E_PEDIDO_PV = 0;
};

/// An ITENSPV row of an imported order with its one ITENSPVGRADE row.
struct TItemPedVenda {
    std::string PEDIDO_IT;
    std::string ITEM_IT;           // "001", "002" …
    std::string PROD_IT;           // also PRODCLI_IT
    std::string PADRON_IT;
    std::string MARCA_IT;
    std::string TAMA_IT;           // the product's size range
    std::optional<db::Timestamp> DTENTREGA_IT;
    std::string SIT_IT;            // "R" from a reservation, "B" otherwise
    db::Decimal PRECO_IT;          // unit price
    std::optional<db::Decimal> PRECO_BRUTO_IT;  // gross unit price; unset: PRECO_IT
    db::Decimal PRLIQ_IT;          // net value of the line
    std::string TAM_IT;            // size of the grid row
    db::Decimal QTPED_IT;
    std::optional<std::int32_t> CODESTOQUE_IT;
};

class TPedVendaERP {
public:
    TPedVendaERP();
    ~TPedVendaERP();
    TPedVendaERP(const TPedVendaERP&) = delete;
    TPedVendaERP& operator=(const TPedVendaERP&) = delete;

    /// "EC" and the next value of ID_PEDVENDA_ECOMMERCE with six digits.
    std::string NovoNumeroECommerce(db::Transaction& tr);
    /// TXCFAT_RE and TXCREC_RE of a representative; nullopt when there is none.
    std::optional<std::pair<db::Decimal, db::Decimal>> ComissaoRepresentante(db::Transaction& tr, std::int32_t repres);
    void IncluirPedVenda(db::Transaction& tr, const TPedVenda& pv);
    /// The ITENSPV row and its ITENSPVGRADE row.
    void IncluirItem(db::Transaction& tr, const TItemPedVenda& item);
    void VincularItemEPedido(db::Transaction& tr, std::int64_t idEPedidoItem, const std::string& pedido,
                             const std::string& item);

    /// Line number of an order as the ERP writes it: three digits from "001".
    static std::string NumeroItem(int n);

private:
    struct Comandos;
    Comandos& comandos(db::Transaction& tr);
    std::unique_ptr<Comandos> cmd_;
};

}  // namespace nmp::orders
