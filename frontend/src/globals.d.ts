// Build constants, fixed when the page is built.
declare const __BACKEND_URL__: string;
declare const __APP_VERSION__: string;
