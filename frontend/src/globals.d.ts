// Build constants, fixed when the page is built.
declare const __BACKEND_URL__: string;
