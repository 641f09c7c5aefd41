// A scripted stand-in for the backend, for page tests that need answers the
// real server never gives (an unreadable token, a body that is not JSON, an
// answer held back while the page shows its busy state). It records every
// request and answers cross-origin calls from the app's pages.
import { createServer } from "node:http";
import { once } from "node:events";

export class StubBackend {
  static async start() {
    const stub = new StubBackend();
    stub.server = createServer((request, response) => stub.#handle(request, response));
    stub.server.listen(0, "127.0.0.1");
    await once(stub.server, "listening");
    stub.baseUrl = `http://127.0.0.1:${stub.server.address().port}`;
    return stub;
  }

  requests = [];
  #answers = new Map();

  /**
   * Sets the answer for POST path: { status, body } where a text body goes out
   * as it is and anything else as JSON; `hold` (a promise) delays it; `drop`
   * closes the connection without any answer.
   */
  answer(path, { status = 200, body = {}, hold = null, drop = false }) {
    this.#answers.set(path, { status, body, hold, drop });
  }

  reset() {
    this.requests = [];
    this.#answers.clear();
  }

  async stop() {
    this.server.closeAllConnections();
    this.server.close();
    await once(this.server, "close");
  }

  async #handle(request, response) {
    response.setHeader("Access-Control-Allow-Origin", request.headers.origin ?? "*");
    response.setHeader("Access-Control-Allow-Headers", "Content-Type, Accept, Authorization");
    response.setHeader("Access-Control-Allow-Methods", "GET, POST");
    if (request.method === "OPTIONS") {
      response.writeHead(204).end();
      return;
    }
    let text = "";
    for await (const chunk of request) text += chunk;
    this.requests.push({
      method: request.method,
      path: request.url,
      contentType: request.headers["content-type"] ?? null,
      accept: request.headers.accept ?? null,
      body: text ? JSON.parse(text) : null,
    });
    const scripted = this.#answers.get(request.url) ?? { status: 404, body: { error: "no answer scripted" } };
    await scripted.hold;
    if (scripted.drop) {
      request.socket.destroy();
      return;
    }
    const json = typeof scripted.body !== "string";
    response.writeHead(scripted.status, { "Content-Type": json ? "application/json" : "text/plain" });
    response.end(json ? JSON.stringify(scripted.body) : scripted.body);
  }
}
