# The browser edition: `make web` builds build-web/, `make serve` serves it, `make web-test`
# runs it in Debian's headless Chromium. `make run` and `make test` need none of this.
.PHONY: web serve web-test web-clean

WEB_SITE  := build-web
WEB_BUILD := build-wasm
WEB_PORT  ?= 8080

# A command from the package that brings it, when the command is not there yet (Node.js and
# Python may come from elsewhere than Debian's packages).
define need_commands
	@missing=""; for pair in $(1); do command -v $${pair%%:*} >/dev/null || missing="$$missing $${pair#*:}"; done; \
	if [ -n "$$missing" ]; then $(MAKE) -s web-packages WEB_NEED="$$missing"; fi
endef

.PHONY: web-packages
web-packages:
	$(call need_packages,$(WEB_NEED))

# Debian's emscripten runs its optimizer on Debian's Node modules, whatever node is first on PATH.
web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
web:
	$(call need_packages,emscripten cmake)
	$(call need_commands,python3:python3)
	@EMSCRIPTEN_ROOT=$$(em-config EMSCRIPTEN_ROOT) cmake --preset web >/dev/null
	@cmake --build --preset web
	@python3 web/assemble.py $(WEB_BUILD) $(WEB_SITE)

serve: web
	@python3 web/serve.py $(WEB_SITE) $(WEB_PORT)

# The cue table comes from the terminal tests' own header; puppeteer-core drives the
# chromium on PATH and downloads no browser.
web-test: web
	$(call need_packages,chromium g++)
	$(call need_commands,node:nodejs npm:npm)
	@g++ -std=c++20 -Wall -Wextra -I tests -o $(WEB_BUILD)/cue_table_json web/test/cue_table_json.cpp
	@$(WEB_BUILD)/cue_table_json > $(WEB_BUILD)/cues.json
	@test -d web/test/node_modules/puppeteer-core || \
	  (cd web/test && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
	@node web/test/web_test.mjs $(WEB_SITE) $(WEB_BUILD)/cues.json
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) --target veldo_host_contract >/dev/null && node web/test/host_contract.mjs $(WEB_SITE) $(WEB_BUILD)
	@node web/test/pocket_test.mjs $(WEB_SITE) $(WEB_BUILD)

web-clean:
	rm -rf $(WEB_BUILD) $(WEB_SITE)

clean: web-clean
