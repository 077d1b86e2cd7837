-- Access database of the KVR ERP: users, the rights of their groups in each
-- program, and where the principal company database is.
-- Text columns take the database default character set (UTF8).

-- Users. NOME_US is kept in capitals. SENHA_US holds the password in the
-- stored form of the ERP (30 characters computed from user and password),
-- never the password itself. Its bytes are whatever the sums give, so the
-- column keeps bytes, not text. GRUPOS_US is MASTER for a master user,
-- otherwise the names of the groups joined by hyphens.
CREATE TABLE USUARIOS (
  NOME_US VARCHAR(30) NOT NULL,
  SENHA_US VARCHAR(30) CHARACTER SET OCTETS,
  GRUPOS_US VARCHAR(200),
  NOME_COMPLETO_US VARCHAR(60),
  ATIVO_US VARCHAR(1) DEFAULT 'S',
  CONSTRAINT PK_USUARIOS PRIMARY KEY (NOME_US)
);

-- Rights: a row gives group GRUPO_OP access to program or option OPCAO_OP
-- (NorvikMP for this program).
CREATE TABLE OPCOES (
  OPCAO_OP VARCHAR(60) NOT NULL,
  GRUPO_OP VARCHAR(30) NOT NULL,
  DESCRICAO_OP VARCHAR(100),
  CONSTRAINT PK_OPCOES PRIMARY KEY (OPCAO_OP, GRUPO_OP)
);

-- Settings of the access database itself. Exactly one row, created with the
-- table.
CREATE TABLE CONFIG (
  ID_CONFIG INTEGER DEFAULT 1 NOT NULL,
  DESCRICAO_INSTALACAO VARCHAR(100),
  VERSAO_ACESSO VARCHAR(20),
  CONSTRAINT PK_CONFIG PRIMARY KEY (ID_CONFIG),
  CONSTRAINT CK_CONFIG_UNICA CHECK (ID_CONFIG = 1)
);

INSERT INTO CONFIG (ID_CONFIG) VALUES (1);

-- Path of the principal company database, enciphered by the tools of the
-- ERP. At most one row. With no row (or an empty path) the programs open the
-- company database named in their own connection file.
CREATE TABLE BD_PRINCIPAL (
  SENHA VARCHAR(255) CHARACTER SET OCTETS
);
