# The browser edition: `make web` builds build-web/, `make serve` serves it, `make web-test`
# runs it in headless Chromium. `make run` and `make test` need none of this.
.PHONY: web serve web-test web-clean

WEB_PACKAGES      := emscripten python3
WEB_TEST_PACKAGES := chromium nodejs npm
WEB_SITE  := build-web
WEB_BUILD := build-wasm
WEB_PORT  ?= 8080
# Debian's emscripten runs its optimizer on Debian's Node modules, whatever node is first on PATH.
web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

web:
	$(call need_packages,$(WEB_PACKAGES) cmake make)
	@emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELDO_TESTS=OFF >/dev/null
	@cmake --build $(WEB_BUILD) --target veldo_web
	@python3 web/assemble.py $(WEB_BUILD) $(WEB_SITE)

serve: web
	@python3 web/serve.py $(WEB_SITE) $(WEB_PORT)

web-test: web
	$(call need_packages,$(WEB_TEST_PACKAGES) g++)
	@python3 web/test/cue_table.py $(WEB_SITE)/test
	@cd web/test && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --loglevel=error >/dev/null
	@node web/test/web_test.mjs $(WEB_SITE)

web-clean:
	rm -rf $(WEB_BUILD) $(WEB_SITE)

clean: web-clean
