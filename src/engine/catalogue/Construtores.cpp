/*
 * Turns the marked rows of the stock selection into listing records and hands each finished record
 * to a send callback. EscolherConstrutor picks one of three builders from the adapter's listing
 * traits and the product's send level, and MontarRegProd dispatches one product row to it. Every
 * builder starts a record with iniciar and folds stock rows into variations and reservation items
 * with adicionarLinha. It may pad the size grid with completarGrade, then passes the record to
 * enviar, which appends it to the caller's list under unified stock and calls the callback.
 * Skipped rows are reported through the data module's sink.
 */
#include "engine/catalogue/Construtores.h"

#include "catalogue/core/Estoque.h"
#include "catalogue/core/Identidade.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace nmp::engine {

using namespace nmp::catalogue;

namespace {

constexpr const char* kTituloEnviar = "Enviar Produtos";

// Reads the named column of one row as text; numero below does the same as a double.
std::string texto(const db::MemDataSet& t, int linha, const char* campo) { return t.value(linha, campo).asString(); }
double numero(const db::MemDataSet& t, int linha, const char* campo) { return t.value(linha, campo).asDouble(); }

}  // namespace

// -1 marks a product with no level of its own, so (-1, 2) gives 2 and (1, 2) gives 1.
std::int32_t NivelEnvioProduto(std::int32_t nivelProduto, std::int32_t nivelPerfil)
{
    return nivelProduto != -1 ? nivelProduto : nivelPerfil;
}

TConstrutorListagem EscolherConstrutor(const TTracosListagem& tracos, std::int32_t nivelEnvio)
{
    // Order matters: the per-price trait wins at every level, while the per-colour trait applies
    // only at level 1, so PorCorNoNivel1 at level 2 falls through to PorProduto.
    if (tracos.PorPreco) return TConstrutorListagem::PorPreco;
    if (tracos.PorCorNoNivel1 && nivelEnvio == 1) return TConstrutorListagem::PorCor;
    return TConstrutorListagem::PorProduto;
}

std::string DescricaoDetalhada(const std::string& texto)
{
    std::string s;
    s.reserve(texto.size());
    // Example: "a\r\nb\rc\nd" becomes "a\\nb\\nc\\nd", with three breaks each turned into two
    // characters.
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF are each one line break.
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
            // Appends a backslash followed by 'n', not a newline character.
            s += "\\n";
        } else {
            s += c;
        }
    }
    return s;
}

std::string MarcaCapitalizada(const std::string& descricao)
{
    QStringList palavras;
    // Splitting on a single space with SkipEmptyParts drops runs of spaces, and joining with one
    // space rebuilds the text; an empty or all-space input gives an empty string.
    for (const QString& p : QString::fromStdString(descricao).split(' ', Qt::SkipEmptyParts))
        palavras << p.left(1).toUpper() + p.mid(1).toLower();
    return palavras.join(' ').toStdString();
}

// The traits are copied once here, so a later change of the engine's adapter does not reach this
// builder; without an adapter default-constructed traits are used.
TConstrutoresListagem::TConstrutoresListagem(TIntegracao& motor, catalogue::TSelecaoEstoque& selecao,
                                             TEnviar enviar, TImagens imagens)
    : motor_(&motor),
      tracos_(motor.Adaptador() ? motor.Adaptador()->TracosListagem() : TTracosListagem{}),
      selecao_(&selecao),
      enviar_(std::move(enviar)),
      imagens_(std::move(imagens))
{
}

TConstrutorListagem TConstrutoresListagem::Construtor(int linhaProduto) const
{
    // The product's own NIVEL_ENVIO is combined with the current profile's NiveisEnvioProd before
    // choosing.
    const auto nivel = std::int32_t(selecao_->cdsProdEstoque.value(linhaProduto, "NIVEL_ENVIO").asInt());
    return EscolherConstrutor(tracos_, NivelEnvioProduto(nivel, motor_->Perfil().NiveisEnvioProd));
}

void TConstrutoresListagem::MontarRegProd(db::Transaction& tr, int linhaProduto, TListaProdutos& lista)
{
    // The switch handles each of the three enumerators and has no default branch.
    switch (Construtor(linhaProduto)) {
        case TConstrutorListagem::PorPreco:
            MontarRegProdPorPreco(tr, linhaProduto, lista);
            break;
        case TConstrutorListagem::PorCor:
            MontarRegProdPorCor(tr, linhaProduto, lista);
            break;
        case TConstrutorListagem::PorProduto:
            MontarRegProdPorProduto(tr, linhaProduto, lista);
            break;
    }
}

// Fills the listing-level fields from the product row, and takes the size list from TIdentidade in
// the send's transaction.
void TConstrutoresListagem::iniciar(db::Transaction& tr, TRegProd& reg, int linhaProduto, const std::string& sku,
                                    const std::string& desc, const std::string& codPadronizacao)
{
    const db::MemDataSet& p = selecao_->cdsProdEstoque;
    const std::string produto = texto(p, linhaProduto, "PROD");
    // Clearing first matters because the per-colour builder reuses one record for each
    // padronização; without it earlier variations and totals would carry over.
    reg.Clear();
    reg.SKU = sku;
    reg.Desc = desc;
    reg.CodProduto = produto;
    reg.CodPadronizacao = codPadronizacao;
    reg.DescDetalhes = DescricaoDetalhada(texto(p, linhaProduto, "TEXT_PR"));
    reg.Status = TStatusProd::spAtivo;
    reg.Peso = numero(p, linhaProduto, "PESOBRU_PR");
    reg.Altura = numero(p, linhaProduto, "ALTURA_PR");
    reg.Largura = numero(p, linhaProduto, "LARGURA_PR");
    reg.Comprimento = numero(p, linhaProduto, "COMPRIMENTO_PR");
    reg.Marca = MarcaCapitalizada(texto(p, linhaProduto, "DESCMARCAPROD"));
    reg.Ncm = texto(p, linhaProduto, "CNBM_PR");
    reg.Categoria = texto(p, linhaProduto, "CATEGORIA_ECOMMERCE");
    reg.ListaTamanhos = catalogue::TIdentidade(motor_->dm()).ListaTamanhos(
        tr, produto, texto(p, linhaProduto, "DESCTAMANHO"), texto(p, linhaProduto, "TAM_INI_PR"),
        texto(p, linhaProduto, "TAM_FIM_PR"));
}

// Shows a warning box and writes the product and the message to the log lines. Only the
// per-product case appends the padronização and increments ErrosEnvio.
void TConstrutoresListagem::relatar(const std::string& produto, const std::string& padronizacao,
                                    const std::string& mensagem, bool porProduto)
{
    IMessageSink& sink = motor_->dm().sink();
    sink.mensagem(kTituloEnviar, mensagem, TIconeMensagem::Aviso);
    sink.linha("");
    sink.linha("Produto    : " + produto + (porProduto ? ", " + padronizacao : std::string()));
    sink.linha("Erro       : " + mensagem);
    if (porProduto) ++ErrosEnvio;
}

// Returns false, after reporting, for a row without SKU or one without enough available stock; the
// builders ignore the result. Otherwise it merges the row into the variation with the same SKU and
// adds its reservation item.
bool TConstrutoresListagem::adicionarLinha(db::Transaction& tr, TRegProd& reg, int linha, bool porProduto,
                                           bool idDaLinha, std::int32_t idEProduto)
{
    const db::MemDataSet& e = selecao_->cdsEstoque;
    const std::string produto = texto(e, linha, "PROD");
    const std::string padron = texto(e, linha, "PADRON");
    const std::string marca = texto(e, linha, "MARCA_ES");
    const std::string tamanho = texto(e, linha, "NUMERACAO");
    const std::string sku = texto(e, linha, "SKU");
    const double qtde = numero(e, linha, "QTDE_RESERVAR");

    if (sku.empty()) {
        relatar(produto, padron,
                "O produto " + produto + ", padronização " + padron + ", tamanho " + tamanho + " não possui SKU.",
                porProduto);
        return false;
    }
    // Availability is checked only when the profile does not use unified stock.
    if (!motor_->Perfil().EstoqueUnificado &&
        !catalogue::TEstoque(motor_->dm())
             .ValidaEstoqueDisponivel(tr, std::int32_t(e.value(linha, "COD_ESTOQUE").asInt()), qtde, tamanho, marca,
                                      padron, produto, motor_->Grupo())) {
        relatar(produto, padron,
                "O produto " + produto + ", padronização " + padron + ", marca " + marca +
                    " não possui estoque suficiente para reservar.",
                porProduto);
        return false;
    }

    const db::Decimal preco = e.value(linha, "PRECO").asDecimal();
    // Variations are keyed by SKU: two rows with the same SKU and quantities 2 and 3 give one
    // variation with Qtde 5.
    int v = -1;
    for (std::size_t i = 0; i < reg.ListaVariacoes.size(); ++i)
        if (reg.ListaVariacoes[i].SKU == sku) v = int(i);
    if (v < 0) {
        TRegVariacoes var;
        var.SKU = sku;
        var.Qtde = qtde;
        var.CodEan = texto(e, linha, "COD_EAN");
        var.Cor = texto(e, linha, "DESCPAD");
        var.CodCor = padron;
        var.IdProdItemEstoque = std::int32_t(e.value(linha, "ID_PROD_ITEM_EST").asInt());
        const std::string tamItem = texto(e, linha, "TAM_ITEM_EST");
        // A stock item whose size is "*" leaves the variation's Tamanho as Clear/default left it.
        if (tamItem != "*") var.Tamanho = texto(e, linha, "TAM_SUBST");
        var.Preco = var.PrecoPromocional = preco;
        if (imagens_) var.ListaImagens = imagens_(produto, padron);
        // Under unified stock the variation's id is looked up from the listing's product id,
        // except when idDaLinha is set (the per-price builder); otherwise the row's IDECOMMERCE is
        // used.
        if (motor_->Perfil().EstoqueUnificado && !idDaLinha)
            var.IdECommerce = catalogue::TIdentidade(motor_->dm()).BuscaCodVariacaoECommerce(idEProduto, var.IdProdItemEstoque);
        else
            var.IdECommerce = texto(e, linha, "IDECOMMERCE");
        if (tracos_.CoresETamanhosProprios) {
            catalogue::TIdentidade id(motor_->dm());
            var.IdCorECommerce = id.getIDCorECommerce(produto, padron, motor_->Integrador());
            var.IdTamanhoECommerce = id.getIDTamanhoECommerce(produto, tamItem, motor_->Integrador());
        }
        // Each new variation overwrites PrecoVenda, so the listing ends with the price of the last
        // new variation.
        reg.PrecoVenda = preco;
        reg.ListaVariacoes.push_back(std::move(var));
    } else {
        reg.ListaVariacoes[std::size_t(v)].Qtde += qtde;
    }
    // TotQtde sums every added row's quantity, zero or negative included.
    reg.TotQtde += qtde;

    // Only positive quantities produce a reservation item.
    if (qtde > 0) {
        TItemPedvenda item;
        item.Produto = produto;
        item.Padronizacao = padron;
        item.Multiplicador = qtde;
        item.TamanhoProduto = texto(e, linha, "TAMANHO_PR");
        item.Marca = marca;
        item.TamanhoGrade = tamanho;
        item.CodigoEstoque = std::int32_t(e.value(linha, "COD_ESTOQUE").asInt());
        reg.ListaItensPedvenda.push_back(std::move(item));
    }
    return true;
}

// Collects distinct colours in order of first appearance, each with the description and price of
// its first variation, then crosses them with the size list. Example: colours 01 and 02, sizes P
// and M, with only 01-P present, add 01-M, 02-P and 02-M with quantity 0, provided each has a SKU.
void TConstrutoresListagem::completarGrade(db::Transaction& tr, TRegProd& reg)
{
    const bool shein = tracos_.CoresETamanhosProprios;
    TListaCores cores;
    for (const TRegVariacoes& v : reg.ListaVariacoes) {
        bool nova = true;
        // A colour is new only if no collected colour has the same code.
        for (const TCor& c : cores) nova = nova && c.Codigo != v.CodCor;
        if (nova) cores.push_back({v.CodCor, v.Cor, v.Preco});
    }
    catalogue::TIdentidade id(motor_->dm());
    for (const TCor& cor : cores) {
        for (const TTamanho& tam : reg.ListaTamanhos) {
            const std::string sku = id.SKUProduto(tr, reg.CodProduto, cor.Codigo, tam.TamOrig);
            // A size without a stock item has nothing to publish: a variation
            // without SKU would be created unlinked on the marketplace.
            if (sku.empty()) continue;
            bool existe = false;
            for (const TRegVariacoes& v : reg.ListaVariacoes) existe = existe || v.SKU == sku;
            if (existe) continue;
            TRegVariacoes var;
            var.SKU = sku;
            var.Qtde = 0;
            var.CodCor = cor.Codigo;
            var.Cor = cor.Desc;
            var.Preco = var.PrecoPromocional = cor.Preco;
            // With CoresETamanhosProprios the original size is kept and the marketplace ids are
            // filled; otherwise the substitute size is used.
            var.Tamanho = shein ? tam.TamOrig : tam.TamSubst;
            if (shein) {
                var.IdCorECommerce = id.getIDCorECommerce(reg.CodProduto, cor.Codigo, motor_->Integrador());
                var.IdTamanhoECommerce = id.getIDTamanhoECommerce(reg.CodProduto, tam.TamOrig, motor_->Integrador());
            }
            reg.ListaVariacoes.push_back(std::move(var));
        }
    }
}

// A record without variations is neither listed nor sent. Under unified stock the record is copied
// into the list before the callback runs, so changes the callback makes to it do not reach the
// list.
void TConstrutoresListagem::enviar(TRegProd& reg, TListaProdutos& lista)
{
    if (reg.ListaVariacoes.empty()) return;
    if (motor_->Perfil().EstoqueUnificado) lista.push_back(reg);
    if (enviar_) enviar_(reg);
}

// Groups consecutive marked rows by padronização. The key "produto.padron" also becomes the
// listing's SKU, and each change of key sends the finished group before starting the next.
void TConstrutoresListagem::MontarRegProdPorCor(db::Transaction& tr, int linhaProduto, TListaProdutos& lista)
{
    const db::MemDataSet& e = selecao_->cdsEstoque;
    const std::string produto = texto(selecao_->cdsProdEstoque, linhaProduto, "PROD");
    TRegProd reg;
    std::string chave;
    std::int32_t idEProduto = -1;
    for (int l : selecao_->LinhasEstoque(produto)) {
        // An unmarked row is skipped without closing the current group.
        if (!e.value(l, "SELECT").asBool()) continue;
        const std::string padron = texto(e, l, "PADRON");
        if (produto + "." + padron != chave) {
            // The first key change only starts a record, since there is nothing to send yet.
            if (!chave.empty()) {
                if (tracos_.CompletaGradePorCor) completarGrade(tr, reg);
                enviar(reg, lista);
            }
            chave = produto + "." + padron;
            iniciar(tr, reg, linhaProduto, chave, texto(e, l, "DESCPROD") + " " + texto(e, l, "DESCPAD"), padron);
            if (motor_->Perfil().EstoqueUnificado) {
                reg.IdECommerce = motor_->BuscaCodProdutoECommerce(reg.SKU, produto, padron);
                idEProduto = catalogue::TIdentidade(motor_->dm()).BuscaIdEProduto(motor_->PerfilIntegracao(), reg.IdECommerce);
            }
        }
        // porProduto false: failures are reported but not counted in ErrosEnvio.
        adicionarLinha(tr, reg, l, false, false, idEProduto);
    }
    // Sends the last group; with no marked row nothing is sent.
    if (!chave.empty()) {
        if (tracos_.CompletaGradePorCor) completarGrade(tr, reg);
        enviar(reg, lista);
    }
}

void TConstrutoresListagem::MontarRegProdPorProduto(db::Transaction& tr, int linhaProduto, TListaProdutos& lista)
{
    const db::MemDataSet& p = selecao_->cdsProdEstoque;
    const db::MemDataSet& e = selecao_->cdsEstoque;
    const std::string produto = texto(p, linhaProduto, "PROD");
    TRegProd reg;
    // One record per product, whose SKU is the product code and whose padronização is "*".
    iniciar(tr, reg, linhaProduto, produto, texto(p, linhaProduto, "DESCPROD"), "*");
    if (tracos_.CoresETamanhosProprios) reg.TipoProdutoECommerce = texto(p, linhaProduto, "TIPO_PRODUTO_ECOMMERCE");
    std::int32_t idEProduto = -1;
    if (motor_->Perfil().EstoqueUnificado) {
        reg.IdECommerce = motor_->BuscaCodProdutoECommerce(reg.SKU, produto, reg.CodPadronizacao);
        idEProduto = catalogue::TIdentidade(motor_->dm()).BuscaIdEProduto(motor_->PerfilIntegracao(), reg.IdECommerce);
    }
    for (int l : selecao_->LinhasEstoque(produto))
        if (e.value(l, "SELECT").asBool()) adicionarLinha(tr, reg, l, true, false, idEProduto);
    if (tracos_.CompletaGradePorProduto) completarGrade(tr, reg);
    enviar(reg, lista);
}

void TConstrutoresListagem::MontarRegProdPorPreco(db::Transaction& tr, int linhaProduto, TListaProdutos& lista)
{
    const db::MemDataSet& p = selecao_->cdsProdEstoque;
    const db::MemDataSet& e = selecao_->cdsEstoque;
    const std::string produto = texto(p, linhaProduto, "PROD");

    // One listing per price even when the rows of a price are not adjacent
    // (padronizações of one price around another's): a second listing of
    // the same price would be a duplicate on the marketplace.
    std::vector<std::pair<std::string, std::vector<int>>> porPreco;
    for (int l : selecao_->LinhasEstoque(produto)) {
        // Rows with less than one unit to reserve, such as 0.5, take no part in any price listing.
        if (!e.value(l, "SELECT").asBool() || numero(e, l, "QTDE_RESERVAR") < 1) continue;
        const std::string chave = produto + "-" + e.value(l, "PRECO").asDecimal().toString();
        auto it = std::find_if(porPreco.begin(), porPreco.end(), [&](const auto& g) { return g.first == chave; });
        // Groups keep the order in which each price first appears; insert at end returns an
        // iterator to the new group.
        if (it == porPreco.end()) it = porPreco.insert(porPreco.end(), {chave, {}});
        it->second.push_back(l);
    }
    for (const auto& [chave, linhas] : porPreco) {
        TRegProd reg;
        // Each price gets a fresh record with the product code as SKU, so several listings of one
        // product share that SKU.
        iniciar(tr, reg, linhaProduto, produto, texto(p, linhaProduto, "DESCPROD"), "*");
        // The size guide id is set only by this builder.
        reg.IdGuiaTamanho = std::int32_t(p.value(linhaProduto, "ID_GUIA_TAMANHO").asInt());
        // idDaLinha true with id -1: variations take the row's own IDECOMMERCE.
        for (int l : linhas) adicionarLinha(tr, reg, l, false, true, -1);
        enviar(reg, lista);
    }
}

}  // namespace nmp::engine
