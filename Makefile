# make run   installs what is missing, builds, starts the program
# make test  installs what is missing, builds, runs every test
# SANITIZE=address|thread builds the back end alone with that sanitizer.

SANITIZE ?=
BUILD := build$(if $(SANITIZE),-$(SANITIZE))
SHELL_UI := $(if $(SANITIZE),OFF,ON)

DEBIAN_PACKAGES := cmake ninja-build g++ pkg-config git \
	libgtest-dev nlohmann-json3-dev libasio-dev libssl-dev libbrotli-dev \
	libicu-dev libmount-dev libglib2.0-dev dbus-daemon xdg-utils \
	libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth librsvg2-bin \
	python3 nodejs chromium

.PHONY: all deps ui configure build test run clean

all: build

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	command -v npm >/dev/null 2>&1 || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

# The front end, built into dist/ for the shell to embed; the back-end-only
# sanitizer builds do without it. npm ci runs again whenever the lock file is
# newer than what node_modules was installed from.
ui: deps
ifeq ($(SHELL_UI),ON)
	cd ui && if [ ! -f node_modules/.package-lock.json ] || \
	  [ package-lock.json -nt node_modules/.package-lock.json ]; then npm ci; fi
	cd ui && npm run build
endif

configure: deps ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHEATHMOOR_SANITIZE=$(SANITIZE) -DHEATHMOOR_SHELL=$(SHELL_UI)

build: configure
	cmake --build $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc) --timeout 600

run: build
	./$(BUILD)/heathmoor

clean:
	rm -rf build build-address build-thread dist
