# make run   installs what is missing, builds, starts the program
# make test  installs what is missing, builds, runs every test
# SANITIZE=address|thread builds the back end alone with that sanitizer.
# make test also cross-builds the back end for Windows into build-windows/
# and runs its tests under Wine (not with a sanitizer).

SANITIZE ?=
BUILD := build$(if $(SANITIZE),-$(SANITIZE))
SHELL_UI := $(if $(SANITIZE),OFF,ON)

DEBIAN_PACKAGES := cmake ninja-build g++ pkg-config git \
	libgtest-dev nlohmann-json3-dev libasio-dev libssl-dev libbrotli-dev \
	libicu-dev libmount-dev libglib2.0-dev dbus-daemon xdg-utils \
	libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth librsvg2-bin \
	python3 nodejs chromium \
	googletest g++-mingw-w64-x86-64-posix wine wine64

# Wine's own programs live here, off PATH. Every Windows test runs in a
# prefix of this build's own, made fresh for each run (about 10 s), and one
# wineserver stays up for the whole run instead of one per test.
WINE := /usr/lib/wine
WINE_ENV := WINEPREFIX=$(CURDIR)/build-windows/wine-prefix WINEDEBUG=-all

.PHONY: all deps ui configure build test run clean windows windows-test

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
ifeq ($(SANITIZE),)
	$(MAKE) windows-test
endif

windows: deps
	cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEATHMOOR_SHELL=OFF
	cmake --build build-windows

windows-test: windows
	rm -rf build-windows/wine-prefix && mkdir build-windows/wine-prefix
	$(WINE_ENV) $(WINE)/wineserver -p
	$(WINE_ENV) $(WINE)/wine64 wineboot --init
	cd build-windows && $(WINE_ENV) ctest --output-on-failure -j$$(nproc) --timeout 600; \
	  status=$$?; $(WINE_ENV) $(WINE)/wineserver -k; exit $$status

run: build
	./$(BUILD)/heathmoor

clean:
	rm -rf build build-address build-thread build-windows dist
