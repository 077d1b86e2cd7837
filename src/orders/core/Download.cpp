/*
 * Runs one download: Executar cuts the listing into date windows starting at the profile's mark (a
 * queue gets one window with no mark), lerJanela repeats a failed window under the retry policy,
 * janela walks the window's pages along the cursor, and encenar stages what each page brought. The
 * plan (plano_) and the run's element count (elementos_) are set at the start of Executar and read
 * by every step below it. A failed element read sets the 'incompleta' flag, which travels back up
 * through janela so that Executar stops moving the mark. Each window ends as a TFimJanela, which
 * Executar turns into the outcome, or into an exception through parar when the plan asks for one.
 */
#include "orders/core/Download.h"

#include "platform/Texto.h"

#include <set>

namespace nmp::orders {

// A missing mark, or one dated in 1899 or earlier, counts as empty.
bool marcaVazia(const std::optional<db::Timestamp>& m) { return !m || m->date.year <= 1899; }

std::string mensagemMarcaVazia(const std::string& onde)
{
    return "É necessário configurar a Data de Alteração de Pedidos no Perfil de Integração com a data de "
           "início de monitoramento dos pedidos " +
           onde + ".";
}

// A number of exactly kTamNumPedido characters is accepted. A longer one is reported to the log,
// to the sink's outcome and to the refused list, and is then skipped by the caller.
bool TDownload::NumeroAceito(const std::string& numero)
{
    if (texto::comprimento(numero) <= kTamNumPedido) return true;
    // The warning and the sink key show only the first kTamNumPedido characters, followed by
    // "...".
    const std::string inicio = texto::esquerda(numero, kTamNumPedido);
    const std::string aviso = "Pedido " + inicio + "... ignorado: o número tem " +
                              std::to_string(texto::comprimento(numero)) + " caracteres (o máximo é " +
                              std::to_string(kTamNumPedido) + ").";
    c_.Registrar(aviso);
    c_.dm.sink().resultado(inicio, aviso);
    c_.pedidos.PedidosRecusados.push_back(aviso);
    return false;
}

// A cancelled run never gets here; any other stop either throws with the reason or ends as an
// incomplete outcome.
TResultadoDownload TDownload::parar(const TPlanoDownload& plano, std::string motivo)
{
    if (plano.FalhaLancada) throw std::runtime_error(motivo);
    return {false, std::move(motivo)};
}

// The bare numbers are staged first, as one batch. The elements follow one at a time, and each
// checks for cancellation and for the element bound. An element whose number is already staged is
// read again only under RenovarEncenados.
void TDownload::encenar(IFonteDownload& fonte, const TPaginaDownload& p, bool& incompleta)
{
    // Numbers alone: the page in one transaction, those the profile lacks.
    std::vector<TEPedido> novos;
    for (const std::string& numero : p.Numeros) {
        if (!NumeroAceito(numero)) continue;
        c_.dm.AddLogFile("MPErrorLog.log", "AddEPedidos: " + numero);
        c_.pedidos.AddPedidoECommerce(numero);
        TEPedido e;
        e.Integracao = c_.Integrador;
        e.Perfil = c_.Perfil;
        e.Numero = numero;
        e.Auditar = true;
        novos.push_back(std::move(e));
    }
    if (!novos.empty()) c_.pedidos.IncluirEPedidos(novos);

    // Elements read one by one: one already staged only gains its order.
    for (const TElementoLista& el : p.Elementos) {
        // Returning here, for a cancel or for the bound, skips Confirmar for this element and for
        // the rest of the page, so a queue keeps them for the next run.
        if (c_.dm.sink().cancelado()) return;
        if (!cabeMaisUm()) return;
        auto juntarOrdem = [&](std::int64_t idEPedido) {
            if (!el.Ordem.empty()) c_.pedidos.AddEPedidoOrders(idEPedido, el.Ordem);
        };
        if (NumeroAceito(el.Numero)) {
            if (auto existente = c_.pedidos.IdEPedido(el.Numero, c_.Perfil)) {
                // An Ignorado reading leaves the staged row untouched, but the element's order is
                // still joined to it.
                if (plano_.RenovarEncenados) {
                    const TLeitura l = fonte.Ler(el);
                    if (l.Tipo == TLeitura::TTipo::Falhou) {
                        c_.Registrar(l.Motivo);
                        incompleta = true;
                        // The continue skips Confirmar, so a queue keeps the unreadable element
                        // and the run's mark does not move.
                        continue;
                    }
                    if (l.Tipo == TLeitura::TTipo::Lido) c_.pedidos.RenovarEPedido(*existente, l.Lido.Pedido);
                }
                juntarOrdem(*existente);
            } else {
                TLeitura l = fonte.Ler(el);
                if (l.Tipo == TLeitura::TTipo::Falhou) {
                    c_.Registrar(l.Motivo);
                    incompleta = true;
                    continue;
                }
                if (l.Tipo == TLeitura::TTipo::Lido) {
                    l.Lido.Pedido.Integracao = c_.Integrador;
                    l.Lido.Pedido.Perfil = c_.Perfil;
                    if (c_.pedidos.IncluirEPedido(l.Lido.Pedido, l.Lido.Itens, l.Lido.Ordens))
                        c_.pedidos.AddPedidoECommerce(el.Numero);
                    else if (auto outro = c_.pedidos.IdEPedido(el.Numero, c_.Perfil))
                        juntarOrdem(*outro);  // another download staged it a moment earlier
                }
            }
        }
        // Taken off a queue also when its number could not be staged, or it
        // would come back at the head of every download.
        fonte.Confirmar(el.Numero);
    }
}

// Counts every element offered, including refused ones. With bound 3, calls 1–3 return true; the
// 4th sees elementos_ == 3, reports and makes it 4; the 5th on see 4, 5… and stay silent. An
// elementos_ above the bound is also what makes janela stop paging.
bool TDownload::cabeMaisUm()
{
    if (plano_.MaximoElementos == 0 || elementos_ < plano_.MaximoElementos) {
        ++elementos_;
        return true;
    }
    if (elementos_++ == plano_.MaximoElementos) {
        const std::string aviso = "Foram lidas " + std::to_string(plano_.MaximoElementos) +
                                  " entradas da fila de pedidos, o máximo de uma execução; as demais serão lidas na "
                                  "próxima execução.";
        c_.Registrar(aviso);
        c_.pedidos.PedidosRecusados.push_back(aviso);
    }
    return false;
}

// ilegiveis counts unparsable replies in a row and is reset after each usable page. The cursor
// starts empty, so every attempt at a window begins at its first page.
TDownload::TFimJanela TDownload::janela(IFonteDownload& fonte, const TJanela& j, std::string& motivo)
{
    bool incompleta = false;
    std::string cursor;
    int ilegiveis = 0;
    auto falhou = [&](std::string texto) {
        motivo = std::move(texto);
        c_.Registrar(fonte.FalhaJanela(j, motivo));
        return TFimJanela::Falhou;
    };
    for (;;) {
        // A cancel counts as Incompleta when an element already failed, and as Falhou otherwise.
        if (c_.dm.sink().cancelado()) return incompleta ? TFimJanela::Incompleta : TFimJanela::Falhou;
        TPaginaDownload p;
        try {
            p = fonte.Pagina(j, cursor);
        } catch (const TFalhaPagina& f) {
            switch (f.tipo()) {
                case TFalhaPagina::TTipo::Ilegivel:
                    // The continue asks for the same cursor again, because the cursor only moves
                    // after a usable page.
                    if (c_.Repetir(ilegiveis)) continue;
                    return falhou(f.what());
                // SemToken and Parada skip 'falhou', so they write no FalhaJanela line. Parada
                // keeps its reason for Executar to record.
                case TFalhaPagina::TTipo::SemToken: return TFimJanela::SemToken;
                case TFalhaPagina::TTipo::Parada: motivo = f.what(); return TFimJanela::Parada;
                case TFalhaPagina::TTipo::Resposta: return falhou(f.what());
            }
        } catch (const std::exception& x) {
            return falhou(x.what());
        }
        ilegiveis = 0;
        try {
            encenar(fonte, p, incompleta);
        } catch (const db::DbError&) {
            throw;  // the ERP's failure, not the marketplace's: not tried again as a window
        } catch (const std::exception& x) {
            // The marketplace refused to let go of a queue entry.
            return falhou(x.what());
        }
        // The bound reached: what is left stays in the queue for the next run.
        if (!p.Proxima || (plano_.MaximoElementos && elementos_ > plano_.MaximoElementos)) break;
        // A cursor that does not move would bring the same page forever.
        if (*p.Proxima == cursor) return falhou("o cursor da próxima página não avançou.");
        // Only a cursor equal to the one just used is caught; a loop through two or more cursors
        // is not.
        cursor = *p.Proxima;
    }
    return incompleta ? TFimJanela::Incompleta : TFimJanela::Lida;
}

// Each repeat runs janela afresh from the window's first page, and re-staging already staged
// elements is harmless. Repetir decides, from 'falhas', whether another attempt is allowed.
TDownload::TFimJanela TDownload::lerJanela(IFonteDownload& fonte, const TJanela& j, std::string& motivo)
{
    int falhas = 0;
    for (;;) {
        const TFimJanela fim = janela(fonte, j, motivo);
        if (fim != TFimJanela::Falhou || c_.dm.sink().cancelado()) return fim;
        if (!c_.Repetir(falhas)) {
            // janela has already logged each failure through FalhaJanela; the summary line is
            // added only when falhas ends above 1.
            if (falhas > 1)
                c_.Registrar("Download de pedidos interrompido: " + fonte.FalhaJanela(j, "falhou " + std::to_string(falhas) +
                                                                                       " vezes."));
            return fim;
        }
    }
}

// Example: mark on day 1, DiasJanela 7, now day 10. The first window runs 1→8 and is not the last,
// so the mark moves to 8. The next would run 8→15, which reaches now, so it is clipped to 10 and
// marked Ultima. With DiasJanela 0 there is one window from the mark to now.
TResultadoDownload TDownload::Executar(IFonteDownload& fonte)
{
    plano_ = fonte.Plano();
    elementos_ = 0;
    const TPlanoDownload& plano = plano_;
    if (!plano.Fila && marcaVazia(c_.Marca)) {
        const std::string aviso = mensagemMarcaVazia(plano.Onde);
        c_.dm.sink().mensagem("Pedidos", aviso, TIconeMensagem::Aviso);
        return {false, aviso};
    }
    bool incompleta = false;
    // A queue is one window with no mark.
    db::Timestamp inicio = plano.Fila ? db::Timestamp{} : *c_.Marca;
    for (;;) {
        TJanela j{inicio, inicio, true};
        if (!plano.Fila) {
            const db::Timestamp agora = plano.Agora();
            j.Fim = agora;
            if (plano.DiasJanela > 0) {
                j.Fim = inicio.addDays(plano.DiasJanela);
                j.Ultima = j.Fim >= agora;
                if (j.Ultima) j.Fim = agora;
            }
            // A mark at or past the present reads nothing and ends the run complete.
            if (j.Fim <= inicio) break;
        }
        std::string motivo;
        switch (lerJanela(fonte, j, motivo)) {
            // No token: the screen's engine was told already; the thread's logs it.
            case TFimJanela::SemToken: return {false, plano.MotivoSemToken};
            case TFimJanela::Parada: c_.Registrar(motivo); return {false, motivo};
            case TFimJanela::Falhou:
                // A cancelled run returns its reason without raising, even when FalhaLancada is
                // set.
                if (c_.dm.sink().cancelado()) return {false, motivo};
                return parar(plano, plano.MotivoFalha.empty() ? fonte.FalhaJanela(j, motivo) : plano.MotivoFalha);
            // A window with elements left unread keeps the mark before it; the
            // windows after it are still read (and staged), their marks not kept.
            case TFimJanela::Incompleta: incompleta = true; break;
            case TFimJanela::Lida: break;
        }
        // Once any window is incomplete, no later window moves the mark, so the next run reads
        // again from the first window that left elements unread.
        if (!incompleta && !plano.Fila) c_.AvancarMarca(plano.MarcaAposJanela ? plano.MarcaAposJanela(j) : j.Fim);
        if (j.Ultima) break;
        inicio = j.Fim;
    }
    // The outcome is incomplete even when AvisoIncompleto is empty; only the message box depends
    // on the text.
    if (incompleta) {
        if (!plano.AvisoIncompleto.empty()) c_.dm.sink().mensagem("Pedidos", plano.AvisoIncompleto, TIconeMensagem::Aviso);
        return {false, plano.AvisoIncompleto};
    }
    return {};
}

}  // namespace nmp::orders
