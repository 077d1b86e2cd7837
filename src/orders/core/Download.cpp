#include "orders/core/Download.h"

#include "platform/Texto.h"

#include <set>

namespace nmp::orders {

bool marcaVazia(const std::optional<db::Timestamp>& m) { return !m || m->date.year <= 1899; }

std::string mensagemMarcaVazia(const std::string& onde)
{
    return "É necessário configurar a Data de Alteração de Pedidos no Perfil de Integração com a data de "
           "início de monitoramento dos pedidos " +
           onde + ".";
}

bool TDownload::NumeroAceito(const std::string& numero)
{
    if (texto::comprimento(numero) <= kTamNumPedido) return true;
    const std::string inicio = texto::esquerda(numero, kTamNumPedido);
    const std::string aviso = "Pedido " + inicio + "... ignorado: o número tem " +
                              std::to_string(texto::comprimento(numero)) + " caracteres (o máximo é " +
                              std::to_string(kTamNumPedido) + ").";
    c_.Registrar(aviso);
    c_.dm.sink().resultado(inicio, aviso);
    c_.pedidos.PedidosRecusados.push_back(aviso);
    return false;
}

TResultadoDownload TDownload::parar(const TPlanoDownload& plano, std::string motivo)
{
    if (plano.FalhaLancada) throw std::runtime_error(motivo);
    return {false, std::move(motivo)};
}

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
        if (c_.dm.sink().cancelado()) return;
        if (NumeroAceito(el.Numero)) {
            if (auto existente = c_.pedidos.IdEPedido(el.Numero, c_.Perfil)) {
                if (!el.Ordem.empty()) c_.pedidos.AddEPedidoOrders(*existente, el.Ordem);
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
                    if (c_.pedidos.IncluirEPedido(l.Lido.Pedido, l.Lido.Itens, l.Lido.Ordens)) {
                        c_.pedidos.AddPedidoECommerce(el.Numero);
                    } else if (auto outro = c_.pedidos.IdEPedido(el.Numero, c_.Perfil)) {
                        // Another download staged it a moment earlier.
                        if (!el.Ordem.empty()) c_.pedidos.AddEPedidoOrders(*outro, el.Ordem);
                    }
                }
            }
        }
        // Taken off a queue also when its number could not be staged, or it
        // would come back at the head of every download.
        fonte.Confirmar(el.Numero);
    }
}

TDownload::TFimJanela TDownload::janela(IFonteDownload& fonte, const TJanela& j, std::string& motivo)
{
    bool incompleta = false;
    std::string cursor;
    int ilegiveis = 0;
    for (;;) {
        if (c_.dm.sink().cancelado()) return incompleta ? TFimJanela::Incompleta : TFimJanela::Falhou;
        TPaginaDownload p;
        try {
            p = fonte.Pagina(j, cursor);
        } catch (const TFalhaPagina& f) {
            motivo = f.what();
            switch (f.tipo()) {
                case TFalhaPagina::TTipo::Ilegivel:
                    if (c_.Repetir(ilegiveis)) continue;
                    break;
                case TFalhaPagina::TTipo::SemToken: return TFimJanela::SemToken;
                case TFalhaPagina::TTipo::Parada: throw;
                case TFalhaPagina::TTipo::Resposta: break;
            }
            c_.Registrar(fonte.FalhaJanela(j, motivo));
            return TFimJanela::Falhou;
        } catch (const std::exception& x) {
            motivo = x.what();
            c_.Registrar(fonte.FalhaJanela(j, motivo));
            return TFimJanela::Falhou;
        }
        ilegiveis = 0;
        try {
            encenar(fonte, p, incompleta);
        } catch (const TFalhaPagina&) {
            throw;
        } catch (const db::DbError&) {
            throw;
        } catch (const std::exception& x) {
            // The marketplace refused to let go of a queue entry.
            motivo = x.what();
            c_.Registrar(fonte.FalhaJanela(j, motivo));
            return TFimJanela::Falhou;
        }
        if (!p.Proxima) break;
        // A cursor that does not move would bring the same page forever (a
        // queue is read from its head each time).
        if (*p.Proxima == cursor && !fila_) {
            motivo = "o cursor da próxima página não avançou.";
            c_.Registrar(fonte.FalhaJanela(j, motivo));
            return TFimJanela::Falhou;
        }
        cursor = *p.Proxima;
    }
    return incompleta ? TFimJanela::Incompleta : TFimJanela::Lida;
}

TResultadoDownload TDownload::fila(IFonteDownload& fonte, const TPlanoDownload& plano)
{
    int falhas = 0;
    for (;;) {
        std::string motivo;
        try {
            switch (janela(fonte, TJanela{}, motivo)) {
                case TFimJanela::Lida: return {};
                case TFimJanela::Incompleta: return {false, plano.AvisoIncompleto};
                case TFimJanela::SemToken: return {false, plano.MotivoSemToken};
                case TFimJanela::Falhou:
                    if (c_.dm.sink().cancelado()) return {false, motivo};
                    if (c_.Repetir(falhas)) continue;
                    return parar(plano, plano.MotivoFalha.empty() ? fonte.FalhaJanela({}, motivo) : plano.MotivoFalha);
            }
        } catch (const TFalhaPagina& f) {
            c_.Registrar(f.what());
            return {false, f.what()};
        }
    }
}

TResultadoDownload TDownload::Executar(IFonteDownload& fonte)
{
    const TPlanoDownload plano = fonte.Plano();
    fila_ = plano.Fila;
    if (plano.Fila) return fila(fonte, plano);

    if (marcaVazia(c_.Marca)) {
        const std::string aviso = mensagemMarcaVazia(plano.Onde);
        c_.dm.sink().mensagem("Pedidos", aviso, TIconeMensagem::Aviso);
        return {false, aviso};
    }
    bool incompleta = false;
    int falhasSeguidas = 0;
    db::Timestamp inicio = *c_.Marca;
    for (;;) {
        const db::Timestamp agora = plano.Agora();
        TJanela j{inicio, agora, true};
        if (plano.DiasJanela > 0) {
            j.Fim = inicio.addDays(plano.DiasJanela);
            j.Ultima = j.Fim >= agora;
            if (j.Ultima) j.Fim = agora;
        }
        if (j.Fim <= inicio) break;
        std::string motivo;
        const TFimJanela fim = janela(fonte, j, motivo);
        // No token: the screen's engine was told already; the thread's logs it.
        if (fim == TFimJanela::SemToken) return {false, plano.MotivoSemToken};
        if (fim == TFimJanela::Falhou) {
            if (c_.dm.sink().cancelado()) return {false, motivo};
            if (c_.Repetir(falhasSeguidas)) continue;
            if (falhasSeguidas > 1)
                c_.Registrar("Download de pedidos interrompido: a janela a partir de " + inicio.toIso().substr(0, 19) +
                             " falhou " + std::to_string(falhasSeguidas) + " vezes.");
            return parar(plano, plano.MotivoFalha.empty() ? fonte.FalhaJanela(j, motivo) : plano.MotivoFalha);
        }
        falhasSeguidas = 0;
        // A window with elements left unread keeps the mark before it; the
        // windows after it are still read (and staged), their marks not kept.
        if (fim == TFimJanela::Incompleta) incompleta = true;
        if (!incompleta) c_.AvancarMarca(plano.MarcaAposJanela ? plano.MarcaAposJanela(j) : j.Fim);
        if (j.Ultima) break;
        inicio = j.Fim;
    }
    if (incompleta) {
        c_.dm.sink().mensagem("Pedidos", plano.AvisoIncompleto, TIconeMensagem::Aviso);
        return {false, plano.AvisoIncompleto};
    }
    return {};
}

}  // namespace nmp::orders
