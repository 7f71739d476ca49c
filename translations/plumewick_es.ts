<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>SaveChangesPrompt</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Don&apos;t Save</source>
        <translation>No guardar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>plumewick::AboutView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Copyright © 2026 The Plumewick authors.
All rights reserved.</source>
        <translation>Copyright © 2026 Los autores de Plumewick.
Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versión %1</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/D</translation>
    </message>
</context>
<context>
    <name>plumewick::AppDelegate</name>
    <message>
        <source>Save changes to the document before opening another document?</source>
        <translation>¿Guardar los cambios del documento antes de abrir otro documento?</translation>
    </message>
    <message>
        <source>Save changes to the document before closing?</source>
        <translation>¿Guardar los cambios del documento antes de cerrar?</translation>
    </message>
</context>
<context>
    <name>plumewick::AppState</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Incorrect password or corrupted file</source>
        <translation>Contraseña incorrecta o archivo dañado</translation>
    </message>
    <message>
        <source>Plumewick.etxt</source>
        <translation>Plumewick.etxt</translation>
    </message>
    <message>
        <source>Failed to save encrypted file</source>
        <translation>No se ha podido guardar el archivo cifrado</translation>
    </message>
</context>
<context>
    <name>plumewick::ContentView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
</context>
<context>
    <name>plumewick::LockSheetView</name>
    <message>
        <source>Locked</source>
        <translation>Bloqueado</translation>
    </message>
    <message>
        <source>Enter Password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Desbloquear</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>Contraseña incorrecta</translation>
    </message>
</context>
<context>
    <name>plumewick::MainMenu</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modo</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>About Plumewick</source>
        <translation>Acerca de Plumewick</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rehacer</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Pegar</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Markdown Mode</source>
        <translation>Modo Markdown</translation>
    </message>
    <message>
        <source>Plumewick Help</source>
        <translation>Ayuda de Plumewick</translation>
    </message>
    <message>
        <source>Edit Mode</source>
        <translation>Modo de edición</translation>
    </message>
</context>
<context>
    <name>plumewick::MainWindowController</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Save changes to the document before closing?</source>
        <translation>¿Guardar los cambios del documento antes de cerrar?</translation>
    </message>
</context>
<context>
    <name>plumewick::PasswordPromptView</name>
    <message>
        <source>Enter Password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Repeat Password</source>
        <translation>Repita la contraseña</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation>Establezca una contraseña</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
</context>
<context>
    <name>plumewick::QtFileChooser</name>
    <message>
        <source>Encrypted text (*.etxt)</source>
        <translation>Texto cifrado (*.etxt)</translation>
    </message>
</context>
<context>
    <name>plumewick::Sheet</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
</context>
</TS>
